/*
 * Holds the update client's failure messages as inline constexpr C strings, so including files
 * share one definition and nothing has to be built at startup. The constants are grouped by the
 * stage that reports them, from release parsing to the host. A message also acts as an identifier:
 * the verification tests compare it letter by letter with their own copies, so rewording one means
 * changing those tests too.
 */
#pragma once
// The update client's failure texts, thrown in English and translated where
// they are shown. The catalogue check reads every literal of this file as a
// key, so each one must be in every catalogue.

namespace korvane::updateText {

// Releases and versions.
inline constexpr const char* invalidRelease = "Invalid release metadata.";
// Also reported for a required minimum that is not a full three-part version, such as "1.0".
inline constexpr const char* invalidVersion = "Invalid stable release version.";

// The installer.
inline constexpr const char* unmanaged = "Install a packaged Korvane release to enable updates.";

// Configuration.
inline constexpr const char* noOrigin = "Updates require a configured HTTPS origin.";
inline constexpr const char* noKeys = "Update signing keys are not configured.";
// Covers paths that climb out of their folder, such as "packages/../x.nupkg".
inline constexpr const char* unsafePath = "Unsafe update artifact path.";
inline constexpr const char* unexpectedOrigin = "Unexpected update origin.";

// Feed verification.
inline constexpr const char* tooLarge = "Update metadata is too large.";
// Concerns the envelope's key id, before any signature question: an id that is not configured, or
// is not text.
inline constexpr const char* untrusted = "The update publisher is not trusted.";
// The key id is known here, but the signature has the wrong length, comes from another key or does
// not match the payload.
inline constexpr const char* badSignature = "The update signature is invalid.";
inline constexpr const char* notForThis = "This update feed is not for this installation.";
inline constexpr const char* expired = "Update metadata has expired or the device clock is incorrect.";
inline constexpr const char* badSequence = "Invalid update sequence.";
// Covers a lower sequence and also an equal one with a different payload; the identical feed is
// accepted again.
inline constexpr const char* rollback = "An older or conflicting update feed was rejected.";
inline constexpr const char* badIdentity = "Invalid release identity.";
inline constexpr const char* manualDownload = "Invalid manual download.";
inline constexpr const char* badArtifact = "Invalid update artifact.";
// Reported when no enabled release reaches the minimum, or when the minimum is not text.
inline constexpr const char* badPolicy = "Invalid required update policy.";

// Requests and packages.
inline constexpr const char* invalidResponse = "The update server returned an invalid response.";
inline constexpr const char* connectionChanged = "The connection changed. Please retry the update.";
inline constexpr const char* occupied = "The update download destination is occupied.";
inline constexpr const char* wrongSize = "The update size is incorrect.";
inline constexpr const char* canceled = "Download canceled.";
inline constexpr const char* oversized = "The update exceeds its declared size.";
inline constexpr const char* incomplete = "The update download is incomplete.";
inline constexpr const char* badPackage = "The update package failed verification. Download it again.";

// The coordinator.
inline constexpr const char* unsafeStaging = "Unsafe update staging directory.";
inline constexpr const char* unsafeLock = "Unsafe update lock.";
inline constexpr const char* otherWindow = "Another Korvane window is updating. Finish that update first.";
inline constexpr const char* requiredUnavailable =
    "The required update is unavailable for this installation. Try again shortly.";
inline constexpr const char* general = "The update could not be completed. Please retry.";

// Download, install and recovery.
inline constexpr const char* noLongerAvailable =
    "This release is no longer available for this device. Check again later.";
inline constexpr const char* withdrawn = "This release was withdrawn.";
inline constexpr const char* downloadAgain = "Download the update again.";

// The host.
inline constexpr const char* unavailableBuild = "Update information is unavailable for this build.";

} // namespace korvane::updateText
