#pragma once

#include <string_view>

// Where the framework's warning messages go. The Windows build showed a message box; here a
// message goes to a replaceable sink that never blocks the caller. The default sink writes
// "title: text" to standard error; tests install their own to read the exact texts; an open
// editor may show the message in a non-modal window.
namespace RPlatform {

// Called on whatever thread posts the message. It must return promptly and must not post.
using RMessageSink = void (*)(void* context, std::string_view utf8Title, std::string_view utf8Text);

// Installs sink (with its context); nullptr restores the standard-error sink. Thread-safe: a post
// that is running finishes before the previous sink is released.
void SetMessageSink(RMessageSink sink, void* context);

void PostMessage(std::string_view utf8Title, std::string_view utf8Text);

}  // namespace RPlatform
