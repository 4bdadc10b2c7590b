#pragma once

#include <QObject>
#include <QStringList>

// Watches a text editor's viewport for drops of local files. A drag that
// carries at least one local file is accepted and its drop reported as
// files_dropped, with the paths in the order of the drag; the editor itself
// never sees it. Every other drag (plain text, web addresses) goes on to the
// editor, which inserts its text as before.
class FileDropFilter : public QObject {
    Q_OBJECT
  public:
    explicit FileDropFilter(QObject* parent = nullptr);

  signals:
    void files_dropped(const QStringList& paths);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
