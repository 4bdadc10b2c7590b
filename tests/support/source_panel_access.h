#pragma once

#include "app/code_editor.h"
#include "app/elided_label.h"
#include "app/language_box.h"
#include "app/source_panel.h"
#include "editor/source_session.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QtTest/QTest>

// The private parts of the source panel, for tests.
struct SourcePanelAccess {
    static QPlainTextEdit* code_editor(const SourcePanel& p) { return p.code_editor; }
    static QLabel* lines_label(const SourcePanel& p) { return p.lines_label; }
    static ElidedLabel* file_label(const SourcePanel& p) { return p.file_label; }
    static LanguageBox* lang_combo(const SourcePanel& p) { return p.lang_combo; }
    static SourceSession* source(const SourcePanel& p) { return p._source; }
    static bool loading(const SourcePanel& p) { return p._source->loading(); }
    // A file is read on a thread and goes in over several turns of the event
    // loop; this runs the loop until that is over (an error box, if any,
    // shown and answered on the way).
    static bool wait_loaded(SourcePanel& p, int timeout_ms = 60000) {
        return QTest::qWaitFor([&p] { return !p._source->loading(); }, timeout_ms);
    }
    static void clear_code(SourcePanel& p) { p._clear_code(); }
    // Starts loading without waiting.
    static bool start_load(SourcePanel& p, const QString& path, const QString& note = {}) {
        return p._load_file(path, note);
    }
    static void open_dropped(SourcePanel& p, const QStringList& paths) { p._open_dropped(paths); }
};
