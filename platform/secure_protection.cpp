#include "platform/secure_protection.h"

#include "platform/app_support.h"
#include "platform/atomic_file.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace korvane::platform {
namespace {

constexpr std::string_view magic = "KVDP1";
constexpr std::size_t keySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Wiped when it goes out of scope.
struct Key {
    std::array<unsigned char, keySize> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

void initialise() {
    if (sodium_init() < 0) {
        throw std::runtime_error("The encryption library cannot start");
    }
}

bool readKey(const std::filesystem::path& file, Key& key) {
    auto content = readWholeFile(file);
    if (!content) {
        return false;
    }
    const bool usable = content->size() == keySize;
    if (usable) {
        std::copy(content->begin(), content->end(), key.bytes.begin());
    }
    sodium_memzero(content->data(), content->size());
    if (!usable) {
        throw std::runtime_error("The data-protection key " + file.string() + " is damaged");
    }
    return true;
}

// A new key is written whole beside the final name and then linked into
// place, which fails when another process got there first: everyone ends up
// with the same key.
void createKey(const std::filesystem::path& file) {
    Key key;
    crypto_aead_xchacha20poly1305_ietf_keygen(key.bytes.data());
    AtomicFileWriter writer(file);
    writer.write(std::string_view(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()));
    writer.commitIfAbsent();
}

void loadKey(const std::filesystem::path& file, Key& key) {
    if (readKey(file, key)) {
        return;
    }
    createKey(file);
    if (!readKey(file, key)) {
        throw std::runtime_error("The data-protection key " + file.string() + " cannot be made");
    }
}

} // namespace

SodiumDataProtection::SodiumDataProtection(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {
    initialise();
}

std::filesystem::path SodiumDataProtection::defaultKeyFile() {
    return xdgDataHome() / "korvane-data-protection" / "user.key";
}

std::string SodiumDataProtection::protect(std::string_view plain) {
    Key key;
    loadKey(keyFile_, key);
    std::string sealed(magic.size() + nonceSize + plain.size() + tagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::copy(magic.begin(), magic.end(), sealed.begin());
    unsigned char* nonce = out + magic.size();
    randombytes_buf(nonce, nonceSize);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + nonceSize, &length, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(magic.data()), magic.size(), nullptr, nonce, key.bytes.data());
    sealed.resize(magic.size() + nonceSize + length);
    return sealed;
}

std::optional<std::string> SodiumDataProtection::unprotect(std::string_view sealed) {
    if (sealed.size() < magic.size() + nonceSize + tagSize || sealed.substr(0, magic.size()) != magic) {
        return std::nullopt;
    }
    Key key;
    if (!readKey(keyFile_, key)) {
        // Without a key nothing was ever sealed for this user.
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data()) + magic.size();
    const auto* cipher = nonce + nonceSize;
    const std::size_t cipherSize = sealed.size() - magic.size() - nonceSize;
    std::string plain(cipherSize - tagSize, '\0');
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr, cipher, cipherSize,
            reinterpret_cast<const unsigned char*>(magic.data()), magic.size(), nonce, key.bytes.data()) != 0) {
        return std::nullopt;
    }
    plain.resize(length);
    return plain;
}

std::unique_ptr<DataProtection> userDataProtection() {
    return std::make_unique<SodiumDataProtection>(SodiumDataProtection::defaultKeyFile());
}

} // namespace korvane::platform
