#pragma once

// The in-memory window service whose modal windows a test answers: as a window opens modal the
// test's answer runs with it (clicking its buttons, typing, or ending it), as a user would right
// after it showed; a window the answer leaves open ends with the answer's value (0: closed by its
// close command).

#include <functional>
#include <stdexcept>

#include "RFakeWindowService.h"
#include "gui/window/RButton.h"
#include "gui/window/RWindows.h"

class RModalFakeService : public RFakeWindowService {
public:
    void BeginModal(RControl* window) override
    {
        RFakeWindowService::BeginModal(window);
        ++loops;
        const int32_t result = answer ? answer(window) : 0;
        if (window->Has(RControl::Modal))
            window->EndModal(result);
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
