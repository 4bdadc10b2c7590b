#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class ModelServerClient;
class QListWidget;

// The model chooser: lists the installed models, preselects the current one
// and hands the chosen name back through model_selected before it closes.
class ModelDialog : public QDialog {
    Q_OBJECT
  public:
    // current_model only picks the preselected row; it is not kept. The rows
    // are filled when the server's list arrives; until then the list is empty.
    ModelDialog(const QString& current_model, ModelServerClient* server, QWidget* parent = nullptr);

    QListWidget* lst = nullptr;  // rows are "  {name}"

  signals:
    void model_selected(const QString& model);

  private:
    friend struct TestAccess;

    void _confirm();
    void _fill(const QStringList& models, const QString& current_model);
};
