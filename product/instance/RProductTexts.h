#pragma once

// The product's shared help paragraphs, entered into the framework's help-text table
// (GetHelpText) when the framework's services start. Registered with the product module's
// factory, at library load.

void RegisterProductTexts();
