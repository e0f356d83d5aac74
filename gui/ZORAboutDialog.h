#pragma once

#include <QDialog>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPixmap;
class QVBoxLayout;

namespace Hux::Tools {

// The product's logo beside its names, version, support address and the id of the tool's own
// certificate set. The dialog always takes exactly the size its contents need.
class ZORAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit ZORAboutDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZORAboutDialog() override;

    void setTitle(const QString& title);
    void setVersion(const QString& version);
    // A "mailto:" link whose text is the address itself.
    void setContact(const QString& address);
    // Scaled to fit 200 by 79 pixels, keeping the aspect ratio.
    void setLogo(const QPixmap& logo);
    // An empty id hides the serial-number line.
    void setSerialNumber(const QString& id);

    static constexpr int s_logoWidth = 200;
    static constexpr int s_logoHeight = 79;

private:
    QLabel* m_logoLabel;
    QLabel* m_titleLabel;
    QLabel* m_versionLabel;
    QLabel* m_contactLabel;
    QLabel* m_serialNumberLabel;
    QHBoxLayout* m_outerLayout;
    QVBoxLayout* m_leftLayout;
    QVBoxLayout* m_rightLayout;
    QString m_version;
};

} // namespace Hux::Tools
