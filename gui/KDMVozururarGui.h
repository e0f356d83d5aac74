#pragma once

#include <QMainWindow>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace Hux::KDMVozururar {

class KDMVozururarModel;

// The main window around the engine. This first form shows the engine's current inputs, starts and
// stops a run and logs its reports; the full form, menus and stored window state replace it.
class KDMVozururarGui : public QMainWindow {
    Q_OBJECT
public:
    KDMVozururarGui(KDMVozururarModel* engine, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~KDMVozururarGui() override;

    // Connects the window and the engine; called once before show().
    void init();

signals:
    void generateKDM();

public slots:
    void kdmGenerated(QString output);
    void finished(QString output);

private slots:
    void on_toolButtonGenerate_clicked();

private:
    KDMVozururarModel* m_engine;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_generate = nullptr;
    bool m_running = false;
};

} // namespace Hux::KDMVozururar
