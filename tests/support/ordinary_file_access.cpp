#include "ordinary_file_access.h"

#include <unistd.h>
#if defined(__linux__)
#include <sys/fsuid.h>
#endif

namespace {
#if defined(__linux__)
constexpr unsigned kNobody = 65534;
#endif
}  // namespace

OrdinaryFileAccess::OrdinaryFileAccess() {
    if (::geteuid() != 0) {
        _active = true;
        return;
    }
#if defined(__linux__)
    // Group first: changing the user id away from 0 is what drops the
    // capabilities, and the group must not still be root's.
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
    _switched = true;
    // Both calls return the previous id; asking again with an invalid id
    // reads the current one.
    _active = static_cast<unsigned>(::setfsuid(static_cast<uid_t>(-1))) == kNobody &&
              static_cast<unsigned>(::setfsgid(static_cast<gid_t>(-1))) == kNobody;
#endif
}

OrdinaryFileAccess::~OrdinaryFileAccess() {
#if defined(__linux__)
    if (_switched) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
#endif
}
