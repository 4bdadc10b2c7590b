#pragma once

// While alive, this thread's file access is checked against the permission
// bits as for an ordinary user (nobody), also when the tests run as root, as
// they do on a fresh CI machine: on Linux root switches its file-system ids,
// which also drops its power to override permissions.
class OrdinaryFileAccess {
  public:
    OrdinaryFileAccess();
    ~OrdinaryFileAccess();
    OrdinaryFileAccess(const OrdinaryFileAccess&) = delete;
    OrdinaryFileAccess& operator=(const OrdinaryFileAccess&) = delete;

    // False where permission bits cannot be made to apply (root elsewhere
    // than on Linux); the test should then skip.
    bool active() const { return _active; }

  private:
    bool _active = false;
    bool _switched = false;
};
