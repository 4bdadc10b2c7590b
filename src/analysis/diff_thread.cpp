/*
 * Runs one comparison on a thread of its own, from texts copied at construction, and hands over
 * the result by signal.
 */
#include "analysis/diff_thread.h"

#include "analysis/text_diff.h"

DiffThread::DiffThread(const QString& before, const QString& after, const QString& before_name,
                       const QString& after_name, qint64 budget,
                       std::function<QString(const QString&)> prepare, QObject* parent)
    : QThread(parent),
      _before(before),
      _after(after),
      _before_name(before_name),
      _after_name(after_name),
      _budget(budget),
      _prepare(std::move(prepare)) {}

void DiffThread::run() {
    const QString after = _prepare ? _prepare(_after) : _after;
    const UnifiedDiff diff =
        unified_diff_within(_before, after, _before_name, _after_name, _budget, &_cancel);
    // Sends the prepared text, the one the diff was made against, so that its hunks fit it.
    if (!diff.cancelled) emit computed(diff.text, diff.coarse, after);
}
