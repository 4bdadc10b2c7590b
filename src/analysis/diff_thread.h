#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// Computes one unified diff off the user-interface thread, at a bounded
// cost (see unified_diff_within), and reports it by `computed`. The text
// compared against is `prepare(after)` when `prepare` is given, worked out
// on this thread too and reported with the diff. A cancelled run ends
// within moments and reports nothing.
class DiffThread : public QThread {
    Q_OBJECT
  public:
    DiffThread(const QString& before, const QString& after, const QString& before_name,
               const QString& after_name, qint64 budget,
               std::function<QString(const QString&)> prepare = {}, QObject* parent = nullptr);

    void cancel() { _cancel.store(true); }

  signals:
    void computed(const QString& diff, bool coarse, const QString& after);

  protected:
    void run() override;

  private:
    const QString _before, _after, _before_name, _after_name;
    const qint64 _budget;
    const std::function<QString(const QString&)> _prepare;
    std::atomic<bool> _cancel{false};
};
