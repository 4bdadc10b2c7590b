#pragma once

#include <QString>
#include <QWidget>

class QFont;
class QLabel;
class QVBoxLayout;

// One page of the setup wizard. A page owns its widgets, its timers and its
// questions to the server. The wizard stops a page it is done with: the
// page's pending timers, answers and watches end at once with its `events()`
// context, and its signals are disconnected, so nothing late can reach the
// footer or the wizard. A page that is left is then hidden and deleted later
// (the click being handled may be one of its own buttons); the page of a
// closed wizard stays as it was.
class WizardPage : public QWidget {
    Q_OBJECT
  public:
    // The order in which the wizard shows its pages.
    enum Index { Welcome = 0, ServerCheck, ModelChoice, Download, Done };

    explicit WizardPage(Index index, QWidget* parent = nullptr);

    Index index() const { return _index; }
    // The forward button as the page wants it when it shows.
    const QString& next_text() const { return _next_text; }
    bool next_ready() const { return _next_ready; }
    bool back_ready() const { return _back_ready; }

    // What the forward button does while this page shows: by default, show
    // the following page.
    virtual void next();

    // Esc while this page shows: true when the page took it (for instance to
    // ask first); false lets the wizard close as usual.
    virtual bool escape() { return false; }

    // See above. Stopping twice does nothing more.
    virtual void stop();
    bool stopped() const { return _events == nullptr; }
    // Stops the page, hides it and deletes it later.
    void leave();

  signals:
    // Whether the forward button can be used now.
    void next_enabled(bool enabled);
    void back_visible(bool visible);
    // The page wants the wizard to show another page.
    void go(WizardPage::Index page);

  protected:
    // The context of every timer, server question and watch of the page.
    QObject* events() const { return _events; }
    QVBoxLayout* page_layout() const { return _layout; }
    void set_next(const QString& text, bool ready);
    void set_back(bool ready) { _back_ready = ready; }

    // A line of the page in a font of its own.
    QLabel* add_label(const QString& text, const QFont& font, Qt::Alignment align = {});
    // A line in a style; plain text, as status lines carry the server's model
    // names and messages, and settings.
    QLabel* add_styled_label(const QString& text, const QString& style, bool word_wrap = true);

  private:
    const Index _index;
    QVBoxLayout* _layout;
    QObject* _events;
    QString _next_text = QStringLiteral("Next  ▶");
    bool _next_ready = true;
    // Back leads somewhere from every page between the first and the last.
    bool _back_ready = _index > Welcome&& _index < Done;
};
