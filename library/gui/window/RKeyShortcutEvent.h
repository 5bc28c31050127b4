#pragma once

// RKeyShortcutEvent: the keyboard-shortcut event every control has (RControl::KeyEvent).
//
// Subscribers name a key with its modifier bits and a kind (0: keys that reach the window's key
// dispatch, 1: keys previewed on their way down the control tree). The control's key handling
// posts a key press with Post, which queues it when some subscriber takes it and lists the event
// with the sender; when the sender runs its pending events, each queued press is executed once,
// in posting order, and every subscriber that matches it is called with a copy of the press that
// carries that subscriber's user part.
//
// Matching: the mouse-button bits (0x07) of the pressed modifiers never count. Without allow-extra
// the remaining bits must equal the subscriber's bits; with it the subscriber's bits must all be
// present.
//
// Threads: the user-interface thread owns the event; the queue, the records and the sender link
// change only under the global lock, and subscribers are called without it, so a subscriber may
// post, subscribe, disconnect, or destroy the control that holds the event.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/REvent.h"
#include "core/RInlineArray.h"

class RControl;

// Modifier bits of a key press: kKeyCtrl, kKeyAlt, kKeyShift (RControl.h); bits 0-2 are the
// mouse buttons.
constexpr uint8_t kKeyMouseButtonBits = 0x07;

// A keyboard shortcut: virtual key and modifier bits. With onlyThese (allow extra modifiers) the
// filter's bits must be present and other bits are ignored; otherwise the bits must match
// exactly. Preview filters (kind 1) see the key before the control tree does.
struct RKeyFilter {
    int32_t key = 0;
    uint8_t modifiers = 0;
    bool onlyThese = false;
    bool preview = false;

    uint8_t GetKind() const { return preview ? 1 : 0; }
    bool Matches(int32_t pressedKey, uint8_t keys) const
    {
        if (pressedKey != key)
            return false;
        return onlyThese ? (keys & modifiers) == modifiers : keys == modifiers;
    }
};

// One key press: who sent it, the key and modifiers as pressed, the pointer position of the key
// message, its kind, and the user part of the subscriber being called.
struct RKeyPayload : REventPayload {
    RControl* control = nullptr;
    int32_t key = 0;
    uint8_t keys = 0;
    int32_t x = 0, y = 0;
    uint8_t kind = 0;
    int32_t userWord = 0;
    void* userPointer = nullptr;
};

class RKeyShortcutEvent : public REventBase {
public:
    using Trampoline = void (*)(REventReceiver* receiver, const void* context, const RKeyPayload& payload);
    // A user word of kOwnedUserPart makes the user pointer an object the subscription owns,
    // destroyed with it through the given function.
    static constexpr int32_t kOwnedUserPart = 2;

    RKeyShortcutEvent() = default;
    ~RKeyShortcutEvent() override;

    // Subscribes receiver's member function for the shortcut; the user part travels in the
    // payload of every call of this subscription.
    template <typename Receiver>
    void Connect(const RKeyFilter& filter, Receiver* receiver, void (Receiver::*method)(const RKeyPayload&),
                 int32_t userWord = 0, void* userPointer = nullptr, void (*destroyUser)(void*) = nullptr)
    {
        static_assert(std::is_base_of_v<REventReceiver, Receiver>, "subscribers are REventReceivers");
        using Method = void (Receiver::*)(const RKeyPayload&);
        static_assert(sizeof(Method) <= kContextBytes);
        Subscription record{};
        record.key = filter.key;
        record.modifiers = filter.modifiers;
        record.allowExtra = filter.onlyThese;
        record.kind = filter.GetKind();
        record.userWord = userWord;
        record.userPointer = userPointer;
        record.destroyUser = destroyUser;
        record.receiver = receiver;
        std::memcpy(record.context, &method, sizeof(Method));
        record.trampoline = &InvokeMember<Receiver>;
        Add(record);
    }

    // The posting side: under the global lock, the mouse-button bits of the payload's modifiers
    // are cleared; when a subscriber of the payload's kind takes the key, the press is queued,
    // the event is listed with the sender once more and true is returned.
    bool Post(REventSender* target, const RKeyPayload& payload);
    // Whether a subscriber of the kind takes the key with these modifiers as they are (mouse
    // buttons not cleared): the key-up query of the controls. Nothing is posted.
    bool Matches(int32_t key, uint8_t keys, uint8_t kind) const;

    // Executes the oldest queued press: every matching subscriber, in subscription order, each
    // under the exception guard, so that one that throws does not stop the others.
    void ExecutePendingEvent() override;
    // Drops the queued presses and takes the event off its sender's list (the queue keeps its
    // storage).
    void CancelPending() override;
    // Removes every subscription of the receiver and tells the receiver once.
    void Disconnect(REventReceiver* receiver) override;

    int32_t GetSubscriberCount() const { return subscribers.GetCount(); }
    int32_t GetQueuedCount() const { return queue.GetCount(); }
    bool IsEmpty() const { return subscribers.GetCount() == 0; }

private:
    static constexpr size_t kContextBytes = 16;

    struct Subscription {
        int32_t key;
        uint8_t modifiers;
        bool allowExtra;
        uint8_t kind;
        int32_t userWord;
        void* userPointer;
        void (*destroyUser)(void*);
        REventReceiver* receiver;
        alignas(void*) unsigned char context[kContextBytes];
        Trampoline trampoline;

        bool Takes(const RKeyPayload& press, uint8_t keys) const
        {
            if (kind != press.kind || key != press.key)
                return false;
            return allowExtra ? (keys & modifiers) == modifiers : keys == modifiers;
        }
        void ReleaseUserPart()
        {
            if (userWord == kOwnedUserPart && destroyUser && userPointer)
                destroyUser(userPointer);
            userWord = 0;
            userPointer = nullptr;
        }
    };

    template <typename Receiver>
    static void InvokeMember(REventReceiver* receiver, const void* context, const RKeyPayload& payload)
    {
        using Method = void (Receiver::*)(const RKeyPayload&);
        Method method;
        std::memcpy(&method, context, sizeof(Method));
        (static_cast<Receiver*>(receiver)->*method)(payload);
    }

    void Add(const Subscription& record);
    void ForgetSender(REventSender* dying) override;
    void DeliverOldest() override;

    RInlineArray<Subscription, 2> subscribers;
    RInlineArray<RKeyPayload, 1, 32> queue;  // oldest first
};
