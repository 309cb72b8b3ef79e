#pragma once
// Method calls over one named channel of a messenger with the standard
// method codec, for either side.

#include "engine/binary_messenger.h"
#include "engine/standard_codec.h"

#include <functional>
#include <memory>

namespace korvane::engine {

// The one answer to a received call; copies share it, and only the first
// answer counts.
class MethodResult final {
public:
    explicit MethodResult(BinaryReply reply);

    void success(EncodableValue value = {}) const;
    void error(std::string code, std::optional<std::string> message = std::nullopt, EncodableValue details = {}) const;
    void notImplemented() const;
    void reply(const MethodReply& reply) const;

private:
    struct Once;
    std::shared_ptr<Once> once_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;
using MethodReplyHandler = std::function<void(const MethodReply& reply)>;

class MethodChannel final {
public:
    MethodChannel(BinaryMessenger& messenger, QString name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    [[nodiscard]] const QString& name() const { return name_; }

    // A reply that cannot be decoded reaches `onReply` as the error "malformed".
    void invokeMethod(std::string method, EncodableValue arguments = {}, MethodReplyHandler onReply = {});
    // An empty handler removes it. A call that cannot be decoded is answered
    // with the error "malformed" without reaching the handler.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger& messenger_;
    const QString name_;
    bool handling_ = false;
};

} // namespace korvane::engine
