#include "platform/secure_protection.h"

#include "platform/app_support.h"
#include "platform/atomic_file.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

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

enum class KeyState { missing, usable, damaged };

// The folder must be the user's own; access for others is taken back.
void checkKeyFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return; // made private when the key is made
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        throw std::runtime_error("The data-protection folder " + folder.string() + " is not the user's own");
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        throw std::runtime_error("The data-protection folder " + folder.string() + " cannot be made private");
    }
}

// Only a regular file of the user's own that no one else could have written
// is a key. One that others may read is made private again.
KeyState readKey(const std::filesystem::path& file, Key& key) {
    checkKeyFolder(file.parent_path());
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return KeyState::missing;
        }
        throw std::runtime_error("The data-protection key " + file.string() + " cannot be read");
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
        return KeyState::damaged;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(file.c_str(), 0600) != 0) {
        throw std::runtime_error("The data-protection key " + file.string() + " cannot be made private");
    }
    std::optional<std::string> content;
    try {
        content = readWholeFile(file, keySize);
    } catch (const UnusableFile&) {
        return KeyState::damaged;
    }
    if (!content) {
        return KeyState::missing;
    }
    const bool usable = content->size() == keySize;
    if (usable) {
        std::copy(content->begin(), content->end(), key.bytes.begin());
    }
    sodium_memzero(content->data(), content->size());
    return usable ? KeyState::usable : KeyState::damaged;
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

// A damaged key can open nothing any more: it goes aside (with the store,
// which its owner sets aside on the same write) and a fresh one replaces it.
void loadKey(const std::filesystem::path& file, Key& key) {
    switch (readKey(file, key)) {
    case KeyState::usable:
        return;
    case KeyState::damaged:
        keepAside(file);
        break;
    case KeyState::missing:
        break;
    }
    createKey(file);
    if (readKey(file, key) != KeyState::usable) {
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
    if (readKey(keyFile_, key) != KeyState::usable) {
        // Without a usable key nothing opens; the next seal replaces it.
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
