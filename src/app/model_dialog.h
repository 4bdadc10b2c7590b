#pragma once

#include "server/ollama_api.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

class ModelServerClient;
class QLabel;
class QListWidget;
class QPushButton;

// The model chooser and manager: lists the installed models with their size
// on disk, parameter size and quantisation, preselects the current one and
// hands the chosen name back through model_selected before it closes.
// Delete removes the selected model from the server, after asking, and
// lists what is left.
class ModelDialog : public QDialog {
    Q_OBJECT
  public:
    // current_model picks the preselected row (after it is deleted, the row
    // the follow rule takes instead). The rows are filled when the
    // server's list arrives; until then the list is empty.
    ModelDialog(const QString& current_model, ModelServerClient* server, QWidget* parent = nullptr);

    QListWidget* lst = nullptr;  // rows are "  {name}"

  signals:
    void model_selected(const QString& model);
    // The server has removed the model.
    void model_deleted(const QString& model);

  private:
    void _confirm();
    void _refresh();
    void _fill(const QList<InstalledModel>& models);
    QString _selected_name() const;  // null for none or the placeholder
    void _ask_delete();
    void _delete(const QString& model);
    void _update_delete();

    ModelServerClient* _server;
    QString _current;
    QHash<QString, qint64> _sizes;  // bytes on disk, by name, as last listed
    QPushButton* _delete_button = nullptr;
    QLabel* _error = nullptr;
    bool _deleting = false;
    bool _current_deleted = false;
};
