#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace RTest {

// Captures every warning message posted while it lives (on any thread), in order, and restores
// the default sink afterwards. Only one capture may be active at a time.
class RMessageCapture {
public:
    struct Message {
        std::string title;
        std::string text;
        bool operator==(const Message&) const = default;
    };

    RMessageCapture();
    ~RMessageCapture();
    RMessageCapture(const RMessageCapture&) = delete;
    RMessageCapture& operator=(const RMessageCapture&) = delete;

    std::vector<Message> Messages() const;
    std::vector<std::string> Texts() const;

private:
    mutable std::mutex lock_;
    std::vector<Message> messages_;
};

}  // namespace RTest
