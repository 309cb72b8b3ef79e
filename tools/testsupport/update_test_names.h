#pragma once
// The names the update client's tests take from the test support: signed
// sample feeds and the wait for a task.

#include "app/testing/wait_task.h"
#include "tools/testsupport/feed_signer.h"

namespace korvane {

using testing::samplePayload;
using testing::sampleRelease;
using testing::signFeed;
using testing::SigningKey;
using testing::waitForTask;

} // namespace korvane
