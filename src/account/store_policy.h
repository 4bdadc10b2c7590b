#pragma once

#include <QString>

struct StoreTimeouts;
struct _mongoc_uri_t;

// The rules a connection string must follow before any client is made from
// it. TLS is on, and the server's certificate, host name and revocation
// status checked; options that skip any of those are refused. Only a store on
// this machine may turn TLS off, by saying tls=false: then the setting must
// name one loopback host (127.0.0.0/8, ::1, localhost) and nothing that leads
// to other servers (several hosts, replicaSet, loadBalanced,
// directConnection=false), and the client talks to that host alone.

// The message that refuses the setting, naming the rule broken and never a
// value; empty when the setting may be used.
QString store_policy_refusal(const _mongoc_uri_t* uri);

// Every host the setting names is this machine.
bool names_only_loopback(const _mongoc_uri_t* uri);

// Sets what the rules decide on the parsed setting: TLS, a direct connection
// without TLS, and the time-outs.
void enforce_store_options(_mongoc_uri_t* uri, const StoreTimeouts& timeouts);
