#pragma once

// The in-memory window service with a modal loop a test plays: RunModalLoop calls the test's
// answer with the dialog (which clicks its buttons, types or ends it) and returns what the window
// system would return (0: closed by the close command). EndModal stores the result as the native
// loop does.

#include <functional>
#include <stdexcept>

#include "RFakeWindowService.h"
#include "gui/window/RButton.h"

class RModalFakeService : public RFakeWindowService {
public:
    int32_t RunModalLoop(RControl* window) override
    {
        ++loops;
        if (!answer)
            return 0;
        return answer(window);
    }
    void EndModal(RControl* window, int32_t result) override
    {
        RFakeWindowService::EndModal(window, result);
        window->ModalResult = result;
    }

    // Finds a button of the dialog by its name and clicks it the way a release inside it does.
    static void Press(RControl* dialog, const char* name)
    {
        RButton* button = FindButton(dialog, RString(name));
        if (!button)
            throw std::runtime_error(std::string("no button ") + name);
        button->Click({0, 0});
    }
    static RButton* FindButton(RControl* control, const RString& name)
    {
        for (RControl* child : control->Children) {
            if (auto* button = dynamic_cast<RButton*>(child); button && button->Id == name)
                return button;
            if (RButton* inner = FindButton(child, name))
                return inner;
        }
        return nullptr;
    }

    std::function<int32_t(RControl*)> answer;
    int32_t loops = 0;
};
