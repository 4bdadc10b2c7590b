/*
 * Converts a BSON document into Qt values by recursive descent. bson_to_map starts an iterator,
 * to_map and to_list walk it, and to_variant converts the element it stands on, calling back into
 * the walkers for nested documents and arrays. The results are copies, so they stay valid after
 * the document is destroyed.
 */
#include "account/bson_values.h"

#include "account/mongo_handles.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariantList>

namespace {

// Declared early because the walkers and this function call each other.
QVariant to_variant(const bson_iter_t& it);

// Expects an iterator not yet advanced to its first element. The map sorts by key, so field order
// is lost, and a repeated key keeps its last value.
QVariantMap to_map(bson_iter_t& it) {
    QVariantMap map;
    while (bson_iter_next(&it)) map.insert(QString::fromUtf8(bson_iter_key(&it)), to_variant(it));
    return map;
}

// Array elements carry index keys in BSON; these are ignored and the stored order gives the
// positions.
QVariantList to_list(bson_iter_t& it) {
    QVariantList list;
    while (bson_iter_next(&it)) list.append(to_variant(it));
    return list;
}

QString oid_hex(const bson_oid_t* oid) {
    // 24 hex digits and the closing NUL.
    char hex[25];
    bson_oid_to_string(oid, hex);
    return QString::fromLatin1(hex);
}

QVariant to_variant(const bson_iter_t& it) {
    switch (bson_iter_type(&it)) {
        case BSON_TYPE_DOUBLE:
            return bson_iter_double(&it);
        case BSON_TYPE_UTF8: {
            uint32_t len = 0;
            const char* s = bson_iter_utf8(&it, &len);
            return QString::fromUtf8(s, static_cast<qsizetype>(len));
        }
        case BSON_TYPE_DOCUMENT: {
            bson_iter_t child;
            // A nested document that cannot be entered becomes an empty map, and the conversion of
            // the outer one goes on.
            if (!bson_iter_recurse(&it, &child)) return QVariantMap{};
            return to_map(child);
        }
        case BSON_TYPE_ARRAY: {
            bson_iter_t child;
            if (!bson_iter_recurse(&it, &child)) return QVariantList{};
            return to_list(child);
        }
        case BSON_TYPE_BINARY: {
            bson_subtype_t subtype;
            uint32_t len = 0;
            const uint8_t* data = nullptr;
            bson_iter_binary(&it, &subtype, &len, &data);
            // Copies the bytes, since data points into the document; the subtype is not kept.
            return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
        }
        case BSON_TYPE_OID:
            return oid_hex(bson_iter_oid(&it));
        case BSON_TYPE_BOOL:
            return bson_iter_bool(&it);
        case BSON_TYPE_DATE_TIME:
            // The stored value is signed milliseconds, so dates before 1970 are negative.
            return QDateTime::fromMSecsSinceEpoch(bson_iter_date_time(&it), Qt::UTC);
        case BSON_TYPE_REGEX: {
            const char* options = nullptr;
            const char* pattern = bson_iter_regex(&it, &options);
            // Pattern ^a$ with option i gives /^a$/i. Both arguments are filled in one pass, so a
            // %2 inside the pattern stays as it is.
            return QStringLiteral("/%1/%2").arg(QString::fromUtf8(pattern),
                                                QString::fromUtf8(options ? options : ""));
        }
        case BSON_TYPE_DBPOINTER: {
            uint32_t len = 0;
            const char* ns = nullptr;
            const bson_oid_t* oid = nullptr;
            bson_iter_dbpointer(&it, &len, &ns, &oid);
            return QVariantMap{{QStringLiteral("$ref"), QString::fromUtf8(ns, len)},
                               {QStringLiteral("$id"), oid_hex(oid)}};
        }
        case BSON_TYPE_CODE: {
            uint32_t len = 0;
            const char* code = bson_iter_code(&it, &len);
            return QString::fromUtf8(code, static_cast<qsizetype>(len));
        }
        case BSON_TYPE_SYMBOL: {
            uint32_t len = 0;
            const char* symbol = bson_iter_symbol(&it, &len);
            return QString::fromUtf8(symbol, static_cast<qsizetype>(len));
        }
        case BSON_TYPE_CODEWSCOPE: {
            uint32_t len = 0;
            uint32_t scope_len = 0;
            const uint8_t* scope = nullptr;
            const char* code = bson_iter_codewscope(&it, &len, &scope_len, &scope);
            return QString::fromUtf8(code, static_cast<qsizetype>(len));
        }
        case BSON_TYPE_INT32:
            return bson_iter_int32(&it);
        case BSON_TYPE_TIMESTAMP: {
            uint32_t seconds = 0;
            uint32_t increment = 0;
            bson_iter_timestamp(&it, &seconds, &increment);
            return QVariantMap{{QStringLiteral("t"), static_cast<qulonglong>(seconds)},
                               {QStringLiteral("i"), static_cast<qulonglong>(increment)}};
        }
        case BSON_TYPE_INT64:
            // The cast picks an exact QVariant constructor; int64_t may be long, which has none of
            // its own.
            return static_cast<qlonglong>(bson_iter_int64(&it));
        case BSON_TYPE_DECIMAL128: {
            bson_decimal128_t dec;
            // Kept as text because a double could round the decimal digits.
            char text[BSON_DECIMAL128_STRING];
            bson_iter_decimal128(&it, &dec);
            bson_decimal128_to_string(&dec, text);
            return QString::fromLatin1(text);
        }
        case BSON_TYPE_NULL:
            // A valid QVariant holding nullptr, which keeps a stored null distinct from the
            // invalid QVariant returned at the end.
            return QVariant::fromValue(nullptr);
        // These kinds have no Qt counterpart: the field keeps its key, with an invalid QVariant as
        // its value.
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_MAXKEY:
        case BSON_TYPE_MINKEY:
        case BSON_TYPE_EOD:
            break;
    }
    return QVariant();
}

}  // namespace

// An empty document gives an empty map; nullopt means only that the iterator could not be started.
std::optional<QVariantMap> bson_to_map(const bson_t* document) {
    bson_iter_t it;
    if (!bson_iter_init(&it, document)) return std::nullopt;
    return to_map(it);
}
