#pragma once

// The database driver, set up for the process while one of these lives and
// torn down after it, once no lookup is running any more. Each program that
// talks to the account store holds one around everything it does.
class AccountDriverScope {
  public:
    AccountDriverScope();
    // A lookup cancelled moments ago may still run on its thread: then the
    // process ends without tearing the driver down under it.
    ~AccountDriverScope();
    AccountDriverScope(const AccountDriverScope&) = delete;
    AccountDriverScope& operator=(const AccountDriverScope&) = delete;

    // Held by a lookup that runs on a thread of its own, for as long as it
    // may use the driver.
    class Use {
      public:
        Use();
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };
    // How many uses are held now.
    static int uses();
};
