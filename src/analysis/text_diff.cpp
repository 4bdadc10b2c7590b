#include "analysis/text_diff.h"

#include <QHash>
#include <QList>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Each line keeps its line feed (and a CR before it), so that line ends take
// part in the comparison; only the last line can lack one.
QList<QStringView> split_lines(const QString& text) {
    QList<QStringView> lines;
    const QStringView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        const qsizetype lf = all.indexOf(u'\n', start);
        const qsizetype end = lf < 0 ? all.size() : lf + 1;
        lines.append(all.mid(start, end - start));
        start = end;
    }
    return lines;
}

// Shortest edit script by Myers' O(ND) algorithm in its linear-space form:
// the middle snake of the forward and the backward search splits the problem
// in two, each of at most half the cost. Marks every line that the longest
// common subsequence keeps.
//
// The search gives up once it has spent `budget` steps (one per diagonal
// tried and per line compared), or once `cancel` is set; `gave_up` says so.
class Myers {
  public:
    Myers(const std::vector<int>& a, const std::vector<int>& b, qint64 budget,
          const std::atomic<bool>* cancel)
        : _a(a),
          _b(b),
          keep_a(a.size(), false),
          keep_b(b.size(), false),
          _budget(budget),
          _cancel(cancel) {
        const size_t max_d = (a.size() + b.size() + 1) / 2 + 1;
        _offset = static_cast<long>(max_d) + 1;
        _vf.assign(2 * max_d + 3, 0);
        _vb.assign(2 * max_d + 3, 0);
        solve(0, static_cast<long>(a.size()), 0, static_cast<long>(b.size()));
    }

    bool gave_up = false;

  private:
    const std::vector<int>& _a;
    const std::vector<int>& _b;

  public:
    std::vector<bool> keep_a;  // filled by the constructor
    std::vector<bool> keep_b;

  private:
    std::vector<long> _vf, _vb;  // furthest x per diagonal, shared by all sub-problems
    long _offset = 0;
    qint64 _budget;
    qint64 _spent = 0;
    const std::atomic<bool>* _cancel;

    bool out_of_budget() {
        if (_spent > _budget || (_cancel && _cancel->load(std::memory_order_relaxed)))
            gave_up = true;
        return gave_up;
    }

    void keep(long x, long y) {
        keep_a[static_cast<size_t>(x)] = true;
        keep_b[static_cast<size_t>(y)] = true;
    }

    void solve(long a0, long a1, long b0, long b1) {
        while (a0 < a1 && b0 < b1 && _a[a0] == _b[b0]) keep(a0++, b0++);
        while (a0 < a1 && b0 < b1 && _a[a1 - 1] == _b[b1 - 1]) keep(--a1, --b1);
        if (a0 == a1 || b0 == b1) return;  // what is left is only removed or only added
        // Both ends differ now, so the cost is at least 2 and each half
        // below costs strictly less than the whole: the recursion ends.
        long xs = 0, ys = 0, xe = 0, ye = 0;
        middle_snake(a0, a1 - a0, b0, b1 - b0, &xs, &ys, &xe, &ye);
        if (gave_up) return;
        for (long x = xs, y = ys; x < xe; ++x, ++y) keep(a0 + x, b0 + y);
        solve(a0, a0 + xs, b0, b0 + ys);
        solve(a0 + xe, a1, b0 + ye, b1);
    }

    // The snake (xs, ys) → (xe, ye), in coordinates relative to (a0, b0), on
    // which a shortest path crosses the middle of its cost.
    void middle_snake(long a0, long n, long b0, long m, long* xs, long* ys, long* xe, long* ye) {
        const long delta = n - m;
        const bool odd = (delta & 1) != 0;
        const long max_d = (n + m + 1) / 2;
        long* vf = _vf.data() + _offset;
        long* vb = _vb.data() + _offset;
        vf[1] = 0;
        vb[1] = 0;
        for (long d = 0; d <= max_d; ++d) {
            if (out_of_budget()) return;
            _spent += 2 * d + 2;
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && vf[k - 1] < vf[k + 1])) ? vf[k + 1] : vf[k - 1] + 1;
                long y = x - k;
                const long sx = x, sy = y;
                while (x < n && y < m && _a[a0 + x] == _b[b0 + y]) ++x, ++y;
                _spent += x - sx;
                vf[k] = x;
                const long c = delta - k;
                if (odd && c >= -(d - 1) && c <= d - 1 && vf[k] + vb[c] >= n) {
                    *xs = sx, *ys = sy, *xe = x, *ye = y;
                    return;
                }
            }
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && vb[k - 1] < vb[k + 1])) ? vb[k + 1] : vb[k - 1] + 1;
                long y = x - k;
                const long sx = x, sy = y;
                while (x < n && y < m && _a[a0 + n - 1 - x] == _b[b0 + m - 1 - y]) ++x, ++y;
                _spent += x - sx;
                vb[k] = x;
                const long c = delta - k;
                if (!odd && c >= -d && c <= d && vb[k] + vf[c] >= n) {
                    *xs = n - x, *ys = m - y, *xe = n - sx, *ye = m - sy;
                    return;
                }
            }
        }
        // Unreachable: the two searches meet by max_d at the latest.
        *xs = *xe = n, *ys = *ye = m;
    }
};

enum class Op { Equal, Remove, Add };

struct Step {
    Op op;
    qsizetype a;  // line of `before` (Equal, Remove) or the position in it (Add)
    qsizetype b;  // line of `after` (Equal, Add) or the position in it (Remove)
};

// Which lines stay, as a list of steps in which a change puts its removed
// lines before its added ones, as `diff` does.
//
// Past the budget the script is coarse: the lines that both texts share at
// their start and at their end stay, and everything between is removed and
// added whole, as `git diff` shows a change it gives up matching.
std::vector<Step> edit_script(const QList<QStringView>& a, const QList<QStringView>& b,
                              qint64 budget, const std::atomic<bool>* cancel, bool* coarse) {
    QHash<QStringView, int> ids;  // one id per distinct line
    const auto intern = [&ids](const QList<QStringView>& lines) {
        std::vector<int> out;
        out.reserve(static_cast<size_t>(lines.size()));
        for (const QStringView& line : lines) {
            auto it = ids.find(line);
            if (it == ids.end()) it = ids.insert(line, static_cast<int>(ids.size()));
            out.push_back(*it);
        }
        return out;
    };
    const std::vector<int> ia = intern(a);
    const std::vector<int> ib = intern(b);

    // A line found on one side only can never be kept: leaving such lines
    // out of the search changes no result, and makes unrelated texts cheap.
    std::vector<char> in_a(ids.size(), 0), in_b(ids.size(), 0);
    for (int id : ia) in_a[static_cast<size_t>(id)] = 1;
    for (int id : ib) in_b[static_cast<size_t>(id)] = 1;
    std::vector<int> fa, fb;                  // ids of the lines both sides have
    std::vector<qsizetype> where_a, where_b;  // their line numbers
    for (size_t i = 0; i < ia.size(); ++i)
        if (in_b[static_cast<size_t>(ia[i])]) fa.push_back(ia[i]), where_a.push_back(i);
    for (size_t j = 0; j < ib.size(); ++j)
        if (in_a[static_cast<size_t>(ib[j])]) fb.push_back(ib[j]), where_b.push_back(j);

    const Myers lcs(fa, fb, budget, cancel);
    std::vector<bool> keep_a(ia.size(), false), keep_b(ib.size(), false);
    *coarse = lcs.gave_up;
    if (lcs.gave_up) {
        size_t head = 0, tail = 0;
        while (head < ia.size() && head < ib.size() && ia[head] == ib[head])
            keep_a[head] = keep_b[head] = true, ++head;
        while (tail < ia.size() - head && tail < ib.size() - head &&
               ia[ia.size() - 1 - tail] == ib[ib.size() - 1 - tail]) {
            keep_a[ia.size() - 1 - tail] = keep_b[ib.size() - 1 - tail] = true;
            ++tail;
        }
    } else {
        for (size_t i = 0; i < fa.size(); ++i)
            if (lcs.keep_a[i]) keep_a[static_cast<size_t>(where_a[i])] = true;
        for (size_t j = 0; j < fb.size(); ++j)
            if (lcs.keep_b[j]) keep_b[static_cast<size_t>(where_b[j])] = true;
    }

    std::vector<Step> steps;
    const size_t n = ia.size(), m = ib.size();
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        while (i < n && !keep_a[i]) steps.push_back({Op::Remove, qsizetype(i++), qsizetype(j)});
        while (j < m && !keep_b[j]) steps.push_back({Op::Add, qsizetype(i), qsizetype(j++)});
        if (i < n && j < m) steps.push_back({Op::Equal, qsizetype(i++), qsizetype(j++)});
    }
    return steps;
}

// "start,count" as `diff -u` writes it: the count is left out when it is 1,
// and an empty range names the line before it.
QString range(qsizetype first, qsizetype count) {
    if (count == 1) return QString::number(first + 1);
    return QStringLiteral("%1,%2").arg(count == 0 ? first : first + 1).arg(count);
}

void append_line(QString& out, QChar mark, QStringView line) {
    out += mark;
    out += line;
    if (!line.endsWith(u'\n')) out += QLatin1String("\n\\ No newline at end of file\n");
}

}  // namespace

QString unified_diff(const QString& before, const QString& after, const QString& before_name,
                     const QString& after_name, int context) {
    return unified_diff_within(before, after, before_name, after_name,
                               std::numeric_limits<qint64>::max(), nullptr, context)
        .text;
}

UnifiedDiff unified_diff_within(const QString& before, const QString& after,
                                const QString& before_name, const QString& after_name,
                                qint64 budget, const std::atomic<bool>* cancel, int context) {
    UnifiedDiff result;
    if (before == after) {
        result.text =
            QStringLiteral("No differences: %1 and %2 are the same.").arg(before_name, after_name);
        return result;
    }
    const QList<QStringView> a = split_lines(before);
    const QList<QStringView> b = split_lines(after);
    const std::vector<Step> steps = edit_script(a, b, budget, cancel, &result.coarse);
    if (cancel && cancel->load(std::memory_order_relaxed)) {
        result.cancelled = true;
        return result;
    }
    const size_t ctx = static_cast<size_t>(std::max(context, 0));

    QString out = QStringLiteral("--- %1\n+++ %2\n").arg(before_name, after_name);
    size_t k = 0;
    while (k < steps.size()) {
        while (k < steps.size() && steps[k].op == Op::Equal) ++k;
        if (k == steps.size()) break;
        // A hunk runs from `ctx` lines before its first change to `ctx` lines
        // after its last one; changes closer than 2·ctx share a hunk.
        const size_t first = k >= ctx ? k - ctx : 0;
        size_t last_change = k;
        size_t scan = k + 1;
        while (scan < steps.size()) {
            if (steps[scan].op != Op::Equal) {
                last_change = scan++;
                continue;
            }
            size_t run = scan;
            while (run < steps.size() && steps[run].op == Op::Equal) ++run;
            if (run == steps.size() || run - scan > 2 * ctx) break;
            scan = run;
        }
        const size_t end = std::min(steps.size(), last_change + 1 + ctx);

        qsizetype count_a = 0, count_b = 0;
        for (size_t s = first; s < end; ++s) {
            if (steps[s].op != Op::Add) ++count_a;
            if (steps[s].op != Op::Remove) ++count_b;
        }
        out += QStringLiteral("@@ -%1 +%2 @@\n")
                   .arg(range(steps[first].a, count_a), range(steps[first].b, count_b));
        for (size_t s = first; s < end; ++s) {
            const Step& st = steps[s];
            switch (st.op) {
                case Op::Equal:
                    append_line(out, u' ', a[st.a]);
                    break;
                case Op::Remove:
                    append_line(out, u'-', a[st.a]);
                    break;
                case Op::Add:
                    append_line(out, u'+', b[st.b]);
                    break;
            }
        }
        k = end;
    }
    result.text = out;
    return result;
}
