// Errors as values: a cheap, copyable handle to an immutable chain of nodes.
// Wrapping adds context without losing what is inside; "contains" walks the chain.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace brevanta::support {

// One link of an error chain. Other modules derive their own kinds (a usage error
// with an exit code, an API problem) and find them again with error::find.
class errorNode {
public:
    virtual ~errorNode() = default;
    virtual std::string message() const = 0;
    virtual const errorNode* wrapped() const noexcept { return nullptr; }
};

class error {
public:
    explicit error(std::shared_ptr<const errorNode> node);

    std::string message() const { return node_->message(); }
    const errorNode& node() const noexcept { return *node_; }

    // The first node of kind Node in the chain, this error included.
    template <class Node>
    const Node* find() const noexcept {
        for (const errorNode* n = node_.get(); n != nullptr; n = n->wrapped()) {
            if (const auto* hit = dynamic_cast<const Node*>(n)) return hit;
        }
        return nullptr;
    }

    // True when this error is `shared` or wraps it, compared by identity.
    bool contains(const error& shared) const noexcept;

    friend bool operator==(const error& a, const error& b) noexcept { return a.node_ == b.node_; }

private:
    std::shared_ptr<const errorNode> node_;
};

template <class T>
using result = std::expected<T, error>;
using status = std::expected<void, error>;

// A plain error whose text is the message.
error newError(std::string message);
inline std::unexpected<error> failure(std::string message) { return std::unexpected(newError(std::move(message))); }

// "context: inner message", keeping inner in the chain.
error wrap(error inner, std::string_view context);
// An error showing exactly `message` that still contains `inner`.
error wrapWithMessage(error inner, std::string message);

// The two ends of a context, each a single shared node.
const error& canceled();          // "context canceled"
const error& deadlineExceeded();  // "context deadline exceeded"

}  // namespace brevanta::support
