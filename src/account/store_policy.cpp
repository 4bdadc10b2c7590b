#include "account/store_policy.h"

#include "account/mongo_handles.h"
#include "account/store_failure.h"

#include <QByteArray>
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

namespace {

// The connection is always encrypted and the server's certificate, its host
// name and its revocation status always checked: a setting that asks to skip
// any of those is refused, not obeyed.
bool weakens_tls(const mongoc_uri_t* uri) {
    for (const char* option :
         {MONGOC_URI_TLSINSECURE, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES,
          MONGOC_URI_TLSALLOWINVALIDHOSTNAMES, MONGOC_URI_TLSDISABLEOCSPENDPOINTCHECK,
          MONGOC_URI_TLSDISABLECERTIFICATEREVOCATIONCHECK}) {
        if (mongoc_uri_get_option_as_bool(uri, option, false)) return true;
    }
    return false;
}

bool is_loopback(const char* host) {
    if (strcasecmp(host, "localhost") == 0) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host, &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// A developer's local store may go without TLS, when the setting says so and
// every host it names is this machine. A name that has to be looked up in
// the DNS (mongodb+srv) never qualifies.
bool may_turn_tls_off(const mongoc_uri_t* uri) {
    return !mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLS, true) && names_only_loopback(uri);
}

// Without TLS the client must talk to the one host the setting names and to
// nothing it is told about: a replica set member or a load balancer's
// backend announced by a loopback seed (an SSH tunnel, say) may be anywhere,
// and would get the address typed at sign-in, or the database password, in
// clear.
bool may_lead_elsewhere(const mongoc_uri_t* uri) {
    const mongoc_host_list_t* hosts = mongoc_uri_get_hosts(uri);
    return (hosts && hosts->next) || mongoc_uri_get_replica_set(uri) ||
           mongoc_uri_get_option_as_bool(uri, MONGOC_URI_LOADBALANCED, false) ||
           !mongoc_uri_get_option_as_bool(uri, MONGOC_URI_DIRECTCONNECTION, true);
}

// libmongoc 1.23 reads the missing password as a C string in the middle of the
// SCRAM exchange and takes the process down, and an empty one fails there with
// a message about UTF-16 lengths. Only mechanisms that need no password may go
// without one.
bool lacks_password(const mongoc_uri_t* uri) {
    if (!mongoc_uri_get_username(uri)) return false;
    const char* password = mongoc_uri_get_password(uri);
    if (password && *password) return false;
    const char* mechanism = mongoc_uri_get_auth_mechanism(uri);
    if (!mechanism) return true;
    for (const char* passwordless : {"MONGODB-X509", "GSSAPI", "MONGODB-AWS"}) {
        if (qstricmp(mechanism, passwordless) == 0) return false;
    }
    return true;
}

}  // namespace

bool names_only_loopback(const mongoc_uri_t* uri) {
    if (mongoc_uri_get_srv_hostname(uri)) return false;
    const mongoc_host_list_t* host = mongoc_uri_get_hosts(uri);
    if (!host) return false;
    for (; host; host = host->next) {
        if (!is_loopback(host->host)) return false;
    }
    return true;
}

// The message that refuses the setting, or empty when it may be used. Names
// the rule broken, never a value.
QString store_policy_refusal(const mongoc_uri_t* uri) {
    if (weakens_tls(uri)) {
        return QCoreApplication::translate(
            "StorePolicy",
            "Setting CONNECTION_STRING turns off certificate checks (tlsInsecure, "
            "tlsAllowInvalidCertificates, tlsAllowInvalidHostnames, "
            "tlsDisableOCSPEndpointCheck or tlsDisableCertificateRevocationCheck); remove that "
            "option.");
    }
    if (may_turn_tls_off(uri) && may_lead_elsewhere(uri)) {
        return QCoreApplication::translate(
            "StorePolicy",
            "Setting CONNECTION_STRING turns TLS off but lets the client find other servers: with "
            "tls=false it must name a single host on this machine, without replicaSet, "
            "loadBalanced or "
            "directConnection=false.");
    }
    if (lacks_password(uri)) {
        const char* password = mongoc_uri_get_password(uri);
        return password ? QCoreApplication::translate(
                              "StorePolicy",
                              "Setting CONNECTION_STRING gives the database user an empty "
                              "password; write the password between the colon and the \"@\".")
                        : QCoreApplication::translate(
                              "StorePolicy",
                              "Setting CONNECTION_STRING names a database user but no password; "
                              "write the password after the user name and a colon.");
    }
    return {};
}

void enforce_store_options(mongoc_uri_t* uri, const StoreTimeouts& timeouts) {
    const bool plain = may_turn_tls_off(uri);
    mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, !plain);
    // Only the host named is ever contacted, whatever it says about others.
    if (plain) mongoc_uri_set_option_as_bool(uri, MONGOC_URI_DIRECTCONNECTION, true);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
                                   timeouts.server_selection_ms);
    mongoc_uri_set_option_as_bool(uri, MONGOC_URI_SERVERSELECTIONTRYONCE, true);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, timeouts.connect_ms);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SOCKETTIMEOUTMS, timeouts.socket_ms);
}
