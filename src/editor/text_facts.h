#pragma once

#include "base/language.h"

#include <QObject>
#include <QString>

#include <vector>

class QTextDocument;

// What the change handling needs to know about the editor's text, kept up to
// date from the document's change notifications at a cost proportional to
// each edit rather than to the document: the line count (as count_lines gives
// it for the plain text), the language the content points to (as
// language_of_text gives it) and whether anything but white space is there.
// Every marker the language test looks for lies within one line, so a tally
// per block is exact.
class TextFacts : public QObject {
    Q_OBJECT
  public:
    explicit TextFacts(QTextDocument* document, QObject* parent = nullptr);

    int line_count() const;
    Language language() const;
    bool has_code() const { return _blocks_with_code > 0; }

  private:
    struct BlockFacts {
        int boundaries = 0;  // line boundaries inside the block's own text, a CR LF pair as one
        quint8 markers = 0;  // bit per marker that occurs in it
        bool code = false;   // holds a character that is not white space
        bool ends_in_boundary = false;
        bool ends_in_cr = false;  // with the line feed that joins the next block, one boundary
    };

    void _on_change(int position, int removed, int added);
    void _rescan_all();
    void _count(const BlockFacts& f, int sign);
    static BlockFacts _facts_of(const QString& block_text);

    QTextDocument* _document;
    std::vector<BlockFacts> _blocks;
    std::vector<int> _marker_blocks;  // per marker, how many blocks hold it
    long long _boundaries = 0;
    int _blocks_ending_in_cr = 0;
    int _blocks_with_code = 0;
};
