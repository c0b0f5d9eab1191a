#include "support/error.hpp"

#include <utility>

namespace brevanta::support {
namespace {

class plainError final : public errorNode {
public:
    explicit plainError(std::string message) : message_(std::move(message)) {}
    std::string message() const override { return message_; }

private:
    std::string message_;
};

class wrappedError final : public errorNode {
public:
    wrappedError(error inner, std::string message) : inner_(std::move(inner)), message_(std::move(message)) {}
    std::string message() const override { return message_; }
    const errorNode* wrapped() const noexcept override { return &inner_.node(); }

private:
    error inner_;
    std::string message_;
};

}  // namespace

error::error(std::shared_ptr<const errorNode> node) : node_(std::move(node)) {}

bool error::contains(const error& shared) const noexcept {
    for (const errorNode* n = node_.get(); n != nullptr; n = n->wrapped()) {
        if (n == shared.node_.get()) return true;
    }
    return false;
}

error newError(std::string message) { return error(std::make_shared<plainError>(std::move(message))); }

error wrap(error inner, std::string_view context) {
    std::string message(context);
    message += ": ";
    message += inner.message();
    return error(std::make_shared<wrappedError>(std::move(inner), std::move(message)));
}

error wrapWithMessage(error inner, std::string message) {
    return error(std::make_shared<wrappedError>(std::move(inner), std::move(message)));
}

const error& canceled() {
    static const error shared = newError("context canceled");
    return shared;
}

const error& deadlineExceeded() {
    static const error shared = newError("context deadline exceeded");
    return shared;
}

}  // namespace brevanta::support
