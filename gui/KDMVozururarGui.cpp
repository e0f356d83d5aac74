#include "gui/KDMVozururarGui.h"

#include "app/KDMVozururarModel.h"
#include "kdm/DCSApplicationConstants.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace Hux::KDMVozururar {

namespace {
const QString s_strGenerate = QStringLiteral("Generate KDMs!");
const QString s_strStop = QStringLiteral("Stop!");
} // namespace

KDMVozururarGui::KDMVozururarGui(KDMVozururarModel* engine, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_engine(engine) {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    m_log = new QPlainTextEdit(central); // plain text: reports carry outside names
    m_log->setReadOnly(true);
    m_generate = new QPushButton(s_strGenerate, central);
    layout->addWidget(m_log);
    layout->addWidget(m_generate);
    setCentralWidget(central);
    setWindowTitle(ZAzuvUdi::s_strApplicationTitle);
    resize(720, 480);
}

KDMVozururarGui::~KDMVozururarGui() = default;

void KDMVozururarGui::init() {
    connect(m_engine, &KDMVozururarModel::kdmGenerated, this, &KDMVozururarGui::kdmGenerated);
    connect(m_engine, &KDMVozururarModel::finished, this, &KDMVozururarGui::finished);
    connect(this, &KDMVozururarGui::generateKDM, m_engine, &KDMVozururarModel::startGenerating);
    connect(m_generate, &QPushButton::clicked, this, &KDMVozururarGui::on_toolButtonGenerate_clicked);
    const std::string input = m_engine->getInputFile();
    m_log->appendPlainText(QStringLiteral("Input file: ") + QString::fromStdString(input));
    m_log->appendPlainText(QStringLiteral("Output folder: ") +
                           QString::fromStdString(m_engine->getOutputFolder()));
}

void KDMVozururarGui::on_toolButtonGenerate_clicked() {
    if (m_running) {
        m_engine->stopGenerating();
        m_generate->setText(s_strGenerate);
        m_running = false;
        return;
    }
    m_running = true;
    m_generate->setText(s_strStop);
    m_log->clear();
    emit generateKDM();
}

void KDMVozururarGui::kdmGenerated(QString output) {
    m_log->appendPlainText(output);
}

void KDMVozururarGui::finished(QString output) {
    m_log->appendPlainText(output);
    m_running = false;
    m_generate->setText(s_strGenerate);
}

} // namespace Hux::KDMVozururar
