// korvane_demo_feed: writes the local demo's update feed, so that the demo's
// "App updates" has a real answer: this build's version as the one release,
// signed with the build tree's demo key.
//   korvane_demo_feed KEY.pem DIR
// Writes DIR/desktop/windows/<arch>/stable.json, valid for a day from now.
// Its sequence is the time in seconds, so each run's feed is newer than the
// last one the demo accepted.

#include "app/update/update_models.h"
#include "app/version.h"
#include "tools/testsupport/feed_signer.h"

#include <QDateTime>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

using namespace korvane;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: korvane_demo_feed KEY.pem DIR\n";
        return 2;
    }
    try {
        const auto key = testing::SigningKey::fromPem(argv[1], "local-demo");
        const InstalledIdentity identity{std::string(version::internalName), "windows", installedArchitecture(),
                                         std::string(version::version), version::build};
        const std::string& current = identity.version;
        const std::string package = "the demo has no package";
        Json release =
            testing::sampleRelease("demo-" + current, current, package, "packages/demo.nupkg", identity.applicationId);
        release["build"] = version::build;
        release["notes"] = "The version you run.";
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const Json payload =
            testing::samplePayload(now, now.toSecsSinceEpoch(), Json::array({release}), identity.architecture);
        const std::filesystem::path file = std::filesystem::path(argv[2]) / identity.feedPath();
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << testing::signFeed(payload.dump(), key);
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + file.string());
        }
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "korvane_demo_feed: " << failure.what() << "\n";
        return 1;
    }
}
