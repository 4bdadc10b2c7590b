#pragma once

// Owners for the driver's handles, shared by the account module's sources.
// Only .cpp files include this: the driver's headers stay out of the classes'
// interfaces.

#include <mongoc/mongoc.h>

#include <memory>

struct UriDeleter {
    void operator()(mongoc_uri_t* p) const { mongoc_uri_destroy(p); }
};
struct ClientDeleter {
    void operator()(mongoc_client_t* p) const { mongoc_client_destroy(p); }
};
struct CollectionDeleter {
    void operator()(mongoc_collection_t* p) const { mongoc_collection_destroy(p); }
};
struct CursorDeleter {
    void operator()(mongoc_cursor_t* p) const { mongoc_cursor_destroy(p); }
};
// bson_t carries an alignment attribute that std::unique_ptr would drop.
class OwnedBson {
  public:
    OwnedBson() { bson_init(&_doc); }
    ~OwnedBson() { bson_destroy(&_doc); }
    OwnedBson(const OwnedBson&) = delete;
    OwnedBson& operator=(const OwnedBson&) = delete;
    bson_t* get() { return &_doc; }

  private:
    bson_t _doc;
};
using UriPtr = std::unique_ptr<mongoc_uri_t, UriDeleter>;
using ClientPtr = std::unique_ptr<mongoc_client_t, ClientDeleter>;
using CollectionPtr = std::unique_ptr<mongoc_collection_t, CollectionDeleter>;
using CursorPtr = std::unique_ptr<mongoc_cursor_t, CursorDeleter>;
