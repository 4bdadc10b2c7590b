/*
 * Restores PATH, aborts HTTP requests, then shuts down the kept threads.
 */
#include "wizard_test_case.h"

#include "base/thread_keeper.h"
#include "server/http_client.h"

void WizardTestCase::end_threads() {
    _env.restore();
    HttpClient::abort_all();
    ThreadKeeper::shutdown(_shutdown_ms);
}
