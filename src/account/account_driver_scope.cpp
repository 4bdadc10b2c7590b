#include "account/account_driver_scope.h"

#include "account/account_lookup.h"

#include <atomic>

namespace {

std::atomic<int> g_uses{0};

}  // namespace

AccountDriverScope::AccountDriverScope() {
    AccountLookup::init_driver();
}

AccountDriverScope::~AccountDriverScope() {
    if (uses() == 0) AccountLookup::cleanup_driver();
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
