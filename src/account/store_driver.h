#pragma once

// The database driver's state for the whole process. init_store_driver() may
// be called any number of times and silences the driver's own logging;
// cleanup_store_driver() runs once, at process exit, after the last use
// (AccountDriverScope decides when).
void init_store_driver();
void cleanup_store_driver();
