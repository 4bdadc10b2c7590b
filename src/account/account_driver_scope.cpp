/*
 * Counts driver uses atomically across threads, so the scope's destructor can tell whether to tear
 * down.
 */
#include "account/account_driver_scope.h"

#include "account/store_driver.h"

#include <atomic>

namespace {

std::atomic<int> g_uses{0};

}  // namespace

AccountDriverScope::AccountDriverScope() {
    init_store_driver();
}

AccountDriverScope::~AccountDriverScope() {
    // Nothing retries a skipped teardown later.
    if (uses() == 0) cleanup_store_driver();
}

AccountDriverScope::Use::Use() {
    ++g_uses;
}

AccountDriverScope::Use::~Use() {
    --g_uses;
}

int AccountDriverScope::uses() {
    return g_uses.load();
}
