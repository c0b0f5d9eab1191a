// Ties the interrupt signal (Ctrl+C) to a cancellation context: the first interrupt
// cancels it and later ones are absorbed until the registration is released.
#pragma once

#include <memory>

#include "support/context.hpp"

namespace brevanta::platform {

class interruptRegistration {
public:
    // At most one registration exists at a time in a process.
    static support::result<interruptRegistration> install();

    interruptRegistration(interruptRegistration&&) noexcept;
    interruptRegistration& operator=(interruptRegistration&&) noexcept;
    interruptRegistration(const interruptRegistration&) = delete;
    interruptRegistration& operator=(const interruptRegistration&) = delete;
    ~interruptRegistration();

    // Cancelled by the first interrupt.
    const support::contextRef& ctx() const noexcept;
    // Gives the signal its default handling back; the context stays as it is.
    void release();

    struct state;

private:
    explicit interruptRegistration(std::unique_ptr<state> s);
    std::unique_ptr<state> state_;
};

}  // namespace brevanta::platform
