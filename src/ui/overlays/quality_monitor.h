#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace lv {

// The figures the quality monitor shows, as the core reports them to the session's quality
// monitor model; each may be missing.
struct QualityMonitorSnapshot
{
    bool show = false;
    std::optional<QString> speed;
    std::optional<QString> fps;
    std::optional<QString> delay;
    std::optional<QString> targetBitrate;
    std::optional<QString> codecFormat;
    std::optional<QString> chroma;
};

// The panel of connection-quality figures that a session page floats at its top right: empty
// while the model's show flag is off. The page calls refresh() whenever the model notifies.
class QualityMonitor : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 200;
    static constexpr QRgb kLabelColour = 0xFFD2D2D2;

    explicit QualityMonitor(std::function<QualityMonitorSnapshot()> source,
                            QWidget *parent = nullptr);

    // The delay text: "-" without a delay; the delay while the frame rate is not zero; else "0".
    static QString delayText(const QualityMonitorSnapshot &data);

    // The value shown in the row labelled label ("" when there is no such row).
    QString valueOf(const QString &label) const;

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void row(const QString &label, const QString &value, QColor colour = Qt::white);

    std::function<QualityMonitorSnapshot()> m_source;
    QWidget *m_panel = nullptr;
};

} // namespace lv
