#include <QStandardPaths>

// Linked into every test program, so that each runs in Qt's test mode from
// its first instruction, under ctest or run by hand: settings, the window's
// state and whatever else goes through QStandardPaths land under ~/.qttest,
// never in the developer's own configuration and data folders. ctest gives
// each test a home of its own, so that tests running side by side never share
// those files.
namespace {

const bool kTestMode = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

}  // namespace
