/*
 * Connects two engine channels to the platform, one to the secure store and one to the desktop's
 * URL opener. Each handler checks the method name first, then the arguments, and only then acts,
 * and it answers through the result object. The handlers capture nothing, so no state passes from
 * one call to the next: the store is built anew for each storage call that has a known method and
 * a key.
 */
#include "platform/native_plugins.h"

#include "engine/method_channel.h"
#include "platform/secure_protection.h"
#include "platform/secure_store.h"

#include <QDesktopServices>
#include <QUrl>

namespace korvane::platform {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// The pointer leads into the arguments and is no copy, so it must not outlive them. Null covers
// arguments that are no map, a missing key and a value that is not text, so callers need a single
// check.
const std::string* text(const EncodableValue& arguments, std::string_view key) {
    const auto* map = arguments.get<EncodableMap>();
    const auto* value = map ? engine::findKey(*map, key) : nullptr;
    return value ? value->get<std::string>() : nullptr;
}

} // namespace

void registerSecureStoragePlugin(engine::PluginRegistrar& registrar) {
    registrar.addChannel(u"io.korvane.secure_storage"_qs)
        .setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
            const auto* key = text(call.arguments, "key");
            // The last branch below treats whatever is neither read nor write as a delete, so a
            // method added to this list needs a branch of its own.
            if (call.method != "read" && call.method != "write" && call.method != "delete") {
                result.notImplemented();
                return;
            }
            if (key == nullptr) {
                result.error("invalidArguments", "a key is required");
                return;
            }
            try {
                // Built inside the try so that an exception from opening the store also reaches
                // the caller as storeFailed.
                SecureStore store(SecureStore::defaultFile(), userDataProtection());
                if (call.method == "read") {
                    const auto value = store.read(*key);
                    result.success(value ? EncodableValue(*value) : EncodableValue());
                } else if (call.method == "write") {
                    const auto* value = text(call.arguments, "value");
                    if (value == nullptr) {
                        result.error("invalidArguments", "a value is required");
                        return;
                    }
                    store.write(*key, *value);
                    result.success();
                } else {
                    store.remove(*key);
                    result.success();
                }
            } catch (const std::exception& e) {
                result.error("storeFailed", e.what());
            }
        });
}

void registerUrlOpenerPlugin(engine::PluginRegistrar& registrar) {
    registrar.addChannel(u"io.korvane.url_opener"_qs)
        .setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
            if (call.method != "openUrl") {
                result.notImplemented();
                return;
            }
            const auto* address = call.arguments.get<std::string>();
            // A missing or non-text argument becomes an empty QUrl, which is invalid and ends in
            // the same invalidUrl answer.
            const QUrl url(address ? QString::fromStdString(*address) : QString(), QUrl::StrictMode);
            // Never a local file, a program or another scheme's handler.
            if (!url.isValid() || (url.scheme() != u"https"_qs && url.scheme() != u"http"_qs) || url.host().isEmpty()) {
                result.error("invalidUrl", "only web addresses can be opened");
                return;
            }
            result.success(QDesktopServices::openUrl(url));
        });
}

} // namespace korvane::platform
