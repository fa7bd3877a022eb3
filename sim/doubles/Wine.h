#pragma once

// Wine runs this program on a Linux pseudo-terminal in the tests, where some of what a
// real COM port does is not there to see (share mode, break, modem lines). Tests that
// rely on it ask this and skip with the reason.
namespace testsupport {

// Whether this process is a Windows program running under Wine. Windows builds only.
bool RunningUnderWine();

}  // namespace testsupport
