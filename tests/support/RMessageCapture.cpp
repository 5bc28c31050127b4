/*
 * Registers the object as the message sink's context and appends each posted message to a list
 * guarded by a mutex; readers get copies.
 */
#include "support/RMessageCapture.h"

#include "platform/RMessageSink.h"

namespace RTest {

RMessageCapture::RMessageCapture()
{
    RPlatform::SetMessageSink(
        [](void* context, std::string_view title, std::string_view text) {
            auto* self = static_cast<RMessageCapture*>(context);
            std::lock_guard guard(self->lock_);
            // Stored as owned strings, since the views may not outlive the call.
            self->messages_.push_back({std::string(title), std::string(text)});
        },
        this);
}

RMessageCapture::~RMessageCapture() { RPlatform::SetMessageSink(nullptr, nullptr); }

std::vector<RMessageCapture::Message> RMessageCapture::Messages() const
{
    std::lock_guard guard(lock_);
    return messages_;
}

std::vector<std::string> RMessageCapture::Texts() const
{
    std::vector<std::string> texts;
    // Messages() locks and copies; holding lock_ here as well would lock a non-recursive mutex
    // twice.
    for (const Message& message : Messages())
        texts.push_back(message.text);
    return texts;
}

}  // namespace RTest
