// Model names as the server lists them: the base name, the family test the
// wizard uses, and the rule by which the badge follows a model to an
// installed one of its family.
#include "base/model_catalogue.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Three names, separated by NUL bytes: the model and two installed names.
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    const QString model = QString::fromUtf8(parts.value(0));
    const QString a = QString::fromUtf8(parts.value(1));
    const QString b = QString::fromUtf8(parts.value(2));

    // The base name is the model up to its first colon.
    const QString base = model_base_name(model);
    FUZZ_CHECK(!base.contains(QLatin1Char(':')));
    FUZZ_CHECK(model == base || model.startsWith(base + QLatin1Char(':')));
    FUZZ_CHECK(model_base_name(base) == base);
    FUZZ_CHECK(model_base_name(base + QLatin1Char(':') + a) == base);

    // An installed name follows the model exactly when it holds the base name.
    FUZZ_CHECK(!model_family_installed(model, {}));
    FUZZ_CHECK(model_family_installed(model, {model}));
    FUZZ_CHECK(model_family_installed(model, {a + base + b}));
    FUZZ_CHECK(model_family_installed(model, {a, b}) ==
               (model_family_installed(model, {a}) || model_family_installed(model, {b})));
    // Letter case counts: "CodeLlama" is not "codellama".
    const QString upper = base.toUpper();
    if (upper != base && !upper.contains(base)) FUZZ_CHECK(!model_family_installed(model, {upper}));

    // The badge keeps a listed model and otherwise moves only within the
    // family, to the first listed member.
    const QStringList installed{a, b};
    const QString followed = follow_model(model, installed);
    if (installed.contains(model)) {
        FUZZ_CHECK(followed == model);
    } else if (model_family_installed(model, installed)) {
        FUZZ_CHECK(followed == (model_in_family(a, model) ? a : b));
    } else {
        FUZZ_CHECK(followed == model);
    }
    FUZZ_CHECK(follow_model(model, {}) == model);
    return 0;
}
