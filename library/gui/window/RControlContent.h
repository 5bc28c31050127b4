#pragma once

// What a control shows, as far as value objects make it: a text with its content options, behind
// a shared handle. Value objects hand out contents that hold their display texts (option value
// 24); controls keep the handle as long as they show it. The control base grows these classes.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>

#include "core/RString.h"

class RControlContent
{
public:
    static constexpr int32_t kValueTextOptions = 24;

    RControlContent(const RString& text, int32_t options) : text(text), options(options) {}

    const RString& GetText() const { return text; }
    int32_t GetOptions() const { return options; }

private:
    RString text;
    int32_t options;
};

// A shared handle to a control content; empty when it holds none.
class RContentRef
{
public:
    RContentRef() = default;
    static RContentRef MakeText(const RString& text, int32_t options)
    {
        RContentRef ref;
        ref.content = std::make_shared<RControlContent>(text, options);
        return ref;
    }

    explicit operator bool() const { return content != nullptr; }
    const RControlContent* operator->() const { return content.get(); }
    const RControlContent& operator*() const { return *content; }

private:
    std::shared_ptr<const RControlContent> content;
};
