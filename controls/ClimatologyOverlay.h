#pragma once
// The "Climatology" check box of a profile plot and the channels it shows:
// for each quantity the station climatology's filled 10-90 % band and its
// dashed median, beneath the traces. The owner puts the points in; the box
// shows them while the quantity's own trace is shown.

#include <QObject>
#include <QString>

#include <utility>
#include <vector>

class QCheckBox;

namespace oz {

class PlotWidget;

class ClimatologyOverlay : public QObject {
    Q_OBJECT
public:
    // Adds the box to the plot's toolbar, unchecked and disabled until setAvailable.
    explicit ClimatologyOverlay(PlotWidget& plot, QObject* parent = nullptr);

    // Adds a quantity's band channel and, next to it, its median channel;
    // returns the band channel.
    int addQuantity(const QString& name, const QColor& color);
    [[nodiscard]] QCheckBox* checkBox() const { return m_box; }
    // Enabled, its tooltip what the band is made of; or disabled, its tooltip why.
    void setAvailable(bool on, const QString& tooltip);
    [[nodiscard]] bool available() const { return m_available; }
    // Points (value, vertical) of a quantity's band outline and median; the
    // basis ("June, 12 flights") goes into their legend titles.
    void setQuantity(int band, const std::vector<std::pair<double, double>>& outline,
                     const std::vector<std::pair<double, double>>& median, const QString& basis);
    // Empties every quantity's channels.
    void clear();
    // A quantity's band shows only while its trace does.
    void setQuantityWanted(int band, bool on);
    // Shows or hides the channels as the box and the traces say.
    void apply();

signals:
    // The box was toggled and the channels shown or hidden.
    void changed();

private:
    struct Quantity {
        int band = 0;
        QString name;
        bool wanted = true;
    };
    PlotWidget& m_plot;
    QCheckBox* m_box;
    bool m_available = false;
    std::vector<Quantity> m_quantities;
};

} // namespace oz
