#pragma once

#include <QString>
#include <QWidget>

class ModelDownload;
class QLabel;
class QPushButton;
struct ModelServerEndpoint;

// The window's top row: the title and where the model runs; the account, the
// server and model badges, the model chooser's button and the downloads'.
class WindowHeader : public QWidget {
    Q_OBJECT
  public:
    WindowHeader(const ModelServerEndpoint& server, QWidget* parent = nullptr);

    // The signed-in account's first name.
    void show_account(const QString& name);
    void show_server_state(bool running, int models);
    // The model in use; one the server does not list is shown dimmed.
    void show_model(const QString& model, bool installed);
    // A download that no wizard shows, or none.
    void show_download(const ModelDownload* download);

    // Its controls in the order Tab visits them.
    QList<QWidget*> focus_order() const;

  signals:
    void model_clicked();
    void download_clicked();

  private:
    friend struct WindowAccess;

    QPushButton* btn_login = nullptr;
    QLabel* ollama_badge = nullptr;
    QLabel* model_badge = nullptr;
    QPushButton* _btn_model = nullptr;
    QPushButton* _btn_download = nullptr;
};
