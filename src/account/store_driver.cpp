/*
 * Starts the driver once, through a static that concurrent callers wait for.
 */
#include "account/store_driver.h"

#include <mongoc/mongoc.h>

namespace {

void drop_log_message(mongoc_log_level_t, const char*, const char*, void*) {}

}  // namespace

void init_store_driver() {
    static const bool initialised = [] {
        // Set before mongoc_init() so that its messages are dropped too.
        mongoc_log_set_handler(drop_log_message, nullptr);
        mongoc_init();
        return true;
    }();
    (void)initialised;
}

void cleanup_store_driver() {
    mongoc_cleanup();
}
