/*
 * Builds the MQTT discovery configurations by which Home Assistant learns one heater's entities,
 * each under <prefix>/<component>/helvane_<serial>/<key>/config. Every entity starts from Entity,
 * which gives its name, unique id, the shared device block and availability on both the bridge's
 * and the heater's topic; the builders for sensors, diagnostics, binary sensors, the water heater
 * and the controls then add state topics and templates that read keys of the published JSON.
 * Diagnostic sensors and the connectivity sensor replace that availability with the bridge's
 * alone. Controls carry a configuration only when commands are allowed; otherwise theirs, like the
 * old setpoint number's, go out empty, which removes those entities.
 */
#include "bridge/Discovery.h"

#include "Version.h"
#include "bridge/BridgeCommands.h"
#include "bridge/StatusJson.h"
#include "settings/SettingValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <array>
#include <stdexcept>

namespace {

// One row of the sensor tables below; an empty DeviceClass, Unit or StateClass leaves that key out
// of the configuration.
struct TSensor {
    const char *Key;           // the key in the state's JSON
    const char *Name;
    const char *DeviceClass;   // empty: none
    const char *Unit;          // empty: none
    const char *StateClass;    // empty: none
    bool Diagnostic;           // shown among the device's diagnostics rather than its readings
    int Precision;             // the decimals Home Assistant shows; -1: its own choice
};

// The readings on the state topic; each Key must be a key of the state JSON, as value_template
// reads it from there, and each sensor expires after Options.ExpireAfter without a new state.
constexpr std::array<TSensor, 24> Sensors{{
    {"pv_power_w", "PV power", "power", "W", "measurement", false, 0},
    {"string1_power_w", "String 1 power", "power", "W", "measurement", false, 0},
    {"string2_power_w", "String 2 power", "power", "W", "measurement", false, 0},
    {"string3_power_w", "String 3 power", "power", "W", "measurement", false, 0},
    {"string1_voltage_v", "String 1 voltage", "voltage", "V", "measurement", false, 1},
    {"string2_voltage_v", "String 2 voltage", "voltage", "V", "measurement", false, 1},
    {"string3_voltage_v", "String 3 voltage", "voltage", "V", "measurement", false, 1},
    {"string1_current_a", "String 1 current", "current", "A", "measurement", false, 2},
    {"string2_current_a", "String 2 current", "current", "A", "measurement", false, 2},
    {"string3_current_a", "String 3 current", "current", "A", "measurement", false, 2},
    {"string1_pwm_permille", "String 1 PWM", "", "‰", "measurement", true, 0},
    {"string2_pwm_permille", "String 2 PWM", "", "‰", "measurement", true, 0},
    {"string3_pwm_permille", "String 3 PWM", "", "‰", "measurement", true, 0},
    {"water_temp_c", "Water temperature", "temperature", "°C", "measurement", false, 1},
    {"water_temp_control_c", "Water control temperature", "temperature", "°C", "measurement", true, 1},
    {"board_temp_c", "Board temperature", "temperature", "°C", "measurement", true, 1},
    {"setpoint_c", "Water setpoint", "temperature", "°C", "", false, 0},
    {"energy_today_wh", "Energy today", "energy", "Wh", "total_increasing", false, 0},
    {"energy_total_kwh", "Energy total", "energy", "kWh", "total_increasing", false, 2},
    {"isolation_v", "Isolation check voltage", "voltage", "V", "measurement", true, 1},
    {"status_code", "Status code", "", "", "", true, -1},
    {"status_text", "Status", "enum", "", "", false, -1},
    {"serial_number", "Serial number", "", "", "", true, -1},
    {"clock", "Heater clock", "timestamp", "", "", true, -1},
}};

// The bridge's own view of the heater, on the diagnostics topic: shown while the bridge runs,
// also while the heater is away, and never expiring.
constexpr std::array<TSensor, 4> DiagnosticSensors{{
    {"last_reading", "Last reading", "timestamp", "", "", true, -1},
    {"failed_polls", "Failed polls", "", "", "total_increasing", true, 0},
    {"archive", "Archive", "", "", "", true, -1},
    {"clock_offset_s", "Heater clock offset", "duration", "s", "measurement", true, 0},
}};

// The heater reports no hardware version: the device has none.
QJsonObject Device(const TDiscoveredHeater &Heater, const TDiscoveryOptions &Options)
{
    // Every entity carries this same block, so the identifier helvane_<serial> gathers all of them
    // under one device.
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("helvane_") + Heater.SerialId}},
        {QStringLiteral("name"), QStringLiteral("Helvane heater ") + Heater.SerialId},
        {QStringLiteral("manufacturer"), QStringLiteral("Helvane")},
        {QStringLiteral("model"), QStringLiteral("PV water heater")},
        {QStringLiteral("serial_number"), Heater.SerialId},
        {QStringLiteral("sw_version"), Heater.Firmware},
    };
    // The device links to the heater's page only when a fleet page is configured.
    if (!Options.FleetUrl.isEmpty())
        device.insert(QStringLiteral("configuration_url"), HeaterPageUrl(Options.FleetUrl, Heater.SerialId));
    return device;
}

QJsonObject AvailabilityOf(const QString &Topic)
{
    return {{QStringLiteral("topic"), Topic}};
}

// What every entity of the heater carries: it is available while both the bridge and the heater are.
QJsonObject Entity(const QString &Key, const QString &Name, const TBridgeTopics &Topics, const TDiscoveredHeater &Heater,
                   const TDiscoveryOptions &Options)
{
    // With serial "A1" and key "pv_power_w" the unique id is "helvane_A1_pv_power_w";
    // availability_mode "all" makes the entity unavailable as soon as either topic says it is not.
    return {
        {QStringLiteral("name"), Name},
        {QStringLiteral("unique_id"), QStringLiteral("helvane_%1_%2").arg(Heater.SerialId, Key)},
        {QStringLiteral("availability"), QJsonArray{AvailabilityOf(Topics.Bridge), AvailabilityOf(Topics.Availability)}},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("device"), Device(Heater, Options)},
        {QStringLiteral("origin"), QJsonObject{{QStringLiteral("name"), QStringLiteral("helvane")},
                                               {QStringLiteral("sw_version"), QStringLiteral(HELVANE_VERSION_TEXT)}}},
    };
}

QJsonObject SensorConfig(const TSensor &Sensor, const TBridgeTopics &Topics, const TDiscoveredHeater &Heater,
                         const TDiscoveryOptions &Options)
{
    const QString key = QString::fromUtf8(Sensor.Key);
    QJsonObject config = Entity(key, QString::fromUtf8(Sensor.Name), Topics, Heater, Options);
    config.insert(QStringLiteral("state_topic"), Topics.State);
    // For the key pv_power_w the template is "{{ value_json.pv_power_w }}", the member of that
    // name in the state JSON.
    config.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(key));
    // The count of ExpireAfter goes out as it stands, in whatever unit the option holds.
    config.insert(QStringLiteral("expire_after"), static_cast<qint64>(Options.ExpireAfter.count()));
    const auto insertWhenSet = [&config](const char *Name, const char *Value) {
        // An empty C string marks "none" in the table, so that key is left out.
        if (*Value)
            config.insert(QString::fromUtf8(Name), QString::fromUtf8(Value));
    };
    insertWhenSet("device_class", Sensor.DeviceClass);
    insertWhenSet("unit_of_measurement", Sensor.Unit);
    insertWhenSet("state_class", Sensor.StateClass);
    // -1 leaves suggested_display_precision out, and Home Assistant picks its own.
    if (Sensor.Precision >= 0)
        config.insert(QStringLiteral("suggested_display_precision"), Sensor.Precision);
    if (Sensor.Diagnostic)
        config.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
    // The status text is an enum sensor, whose allowed states are the texts StatusTexts gives.
    if (key == QLatin1String("status_text"))
        config.insert(QStringLiteral("options"), QJsonArray::fromStringList(StatusTexts()));
    return config;
}

QJsonObject DiagnosticConfig(const TSensor &Sensor, const TBridgeTopics &Topics, const TDiscoveredHeater &Heater,
                             const TDiscoveryOptions &Options)
{
    // Starts from the ordinary sensor configuration and then changes it: the diagnostics topic, no
    // expiry, and availability on the bridge's topic alone, so these values stay shown while the
    // heater is away.
    QJsonObject config = SensorConfig(Sensor, Topics, Heater, Options);
    config.insert(QStringLiteral("state_topic"), Topics.Diagnostics);
    config.remove(QStringLiteral("expire_after"));
    config.insert(QStringLiteral("availability"), QJsonArray{AvailabilityOf(Topics.Bridge)});
    config.remove(QStringLiteral("availability_mode"));
    // The reason of a failing archive is too long for a state: Home Assistant shows it as an attribute.
    if (QLatin1String(Sensor.Key) == QLatin1String("archive")) {
        config.insert(QStringLiteral("json_attributes_topic"), Topics.Diagnostics);
        // archive_reason becomes the attribute "reason", null while the archive does not fail.
        config.insert(QStringLiteral("json_attributes_template"), QStringLiteral("{{ {'reason': value_json.archive_reason} | tojson }}"));
    }
    return config;
}

QJsonObject ProblemConfig(const TBridgeTopics &Topics, const TDiscoveredHeater &Heater, const TDiscoveryOptions &Options)
{
    // A binary sensor on the state topic: ON whenever the state JSON's problem member is true, OFF
    // otherwise; like the sensors, it expires.
    QJsonObject config = Entity(QStringLiteral("problem"), QStringLiteral("Problem"), Topics, Heater, Options);
    config.insert(QStringLiteral("state_topic"), Topics.State);
    config.insert(QStringLiteral("value_template"), QStringLiteral("{{ 'ON' if value_json.problem else 'OFF' }}"));
    config.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
    config.insert(QStringLiteral("expire_after"), static_cast<qint64>(Options.ExpireAfter.count()));
    return config;
}

// Whether the bridge reaches the heater: available while the bridge is, so that it tells
// "heater unplugged" from "bridge gone".
QJsonObject ConnectivityConfig(const TBridgeTopics &Topics, const TDiscoveredHeater &Heater, const TDiscoveryOptions &Options)
{
    QJsonObject config = Entity(QStringLiteral("heater_connected"), QStringLiteral("Heater connected"), Topics, Heater, Options);
    config.insert(QStringLiteral("availability"), QJsonArray{AvailabilityOf(Topics.Bridge)});
    config.remove(QStringLiteral("availability_mode"));
    // Its state is the heater's availability topic itself, read through the online and offline
    // payloads.
    config.insert(QStringLiteral("state_topic"), Topics.Availability);
    config.insert(QStringLiteral("payload_on"), QStringLiteral("online"));
    config.insert(QStringLiteral("payload_off"), QStringLiteral("offline"));
    config.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
    config.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
    return config;
}

// The thermostat of the water: its temperature and the setpoint, which it sets through the
// setpoint's command (Home Assistant sends "61.0"). The heater heats with the sun alone, so its
// one mode is "eco"; without a mode Home Assistant would show it off. Without commands it only
// shows.
QJsonObject WaterHeaterConfig(const TBridgeTopics &Topics, const TDiscoveredHeater &Heater, const TDiscoveryOptions &Options)
{
    // Current temperature and target both come from the state topic, read from water_temp_c and
    // setpoint_c.
    QJsonObject config = Entity(QStringLiteral("water_heater"), QStringLiteral("Water heater"), Topics, Heater, Options);
    config.insert(QStringLiteral("current_temperature_topic"), Topics.State);
    config.insert(QStringLiteral("current_temperature_template"), QStringLiteral("{{ value_json.water_temp_c }}"));
    config.insert(QStringLiteral("temperature_state_topic"), Topics.State);
    config.insert(QStringLiteral("temperature_state_template"), QStringLiteral("{{ value_json.setpoint_c }}"));
    if (!Options.ReadOnly)
        config.insert(QStringLiteral("temperature_command_topic"), Topics.Commands + QStringLiteral("setpoint"));
    // The thermostat's range is the setpoint's limits, and precision 1.0 makes Home Assistant
    // offer whole degrees.
    config.insert(QStringLiteral("min_temp"), LowestSetpoint);
    config.insert(QStringLiteral("max_temp"), HighestSetpoint);
    config.insert(QStringLiteral("precision"), 1.0);
    config.insert(QStringLiteral("temperature_unit"), QStringLiteral("C"));
    config.insert(QStringLiteral("mode_state_topic"), Topics.State);
    config.insert(QStringLiteral("mode_state_template"), QStringLiteral("{{ 'eco' }}"));
    config.insert(QStringLiteral("modes"), QJsonArray{QStringLiteral("eco")});
    return config;
}

// Component is the topic's component part (select, button), and Key both the topic's key and the
// entity's unique id suffix.
struct TControl {
    QString Component;
    QString Key;
    QJsonObject Config;
};

// The controls, each sending on its command topic what ParseBridgeCommand takes.
std::vector<TControl> Controls(const TBridgeTopics &Topics, const TDiscoveredHeater &Heater, const TDiscoveryOptions &Options)
{
    std::vector<TControl> controls;
    // The heater does not report whether a PWM is forced: the choice shows what was last chosen.
    for (int string = 1; string <= 3; ++string) {
        // string1_pwm_setting to string3_pwm_setting, each sending on its own command topic pwm1
        // to pwm3.
        const QString key = QStringLiteral("string%1_pwm_setting").arg(string);
        QJsonObject pwm = Entity(key, QStringLiteral("String %1 PWM setting").arg(string), Topics, Heater, Options);
        pwm.insert(QStringLiteral("command_topic"), Topics.Commands + QStringLiteral("pwm%1").arg(string));
        pwm.insert(QStringLiteral("options"), QJsonArray::fromStringList(PwmOptions()));
        // Optimistic: Home Assistant shows the chosen option at once, without waiting for a state.
        pwm.insert(QStringLiteral("optimistic"), true);
        pwm.insert(QStringLiteral("entity_category"), QStringLiteral("config"));
        controls.push_back({QStringLiteral("select"), key, pwm});
    }
    QJsonObject clock = Entity(QStringLiteral("set_clock"), QStringLiteral("Set clock"), Topics, Heater, Options);
    clock.insert(QStringLiteral("command_topic"), Topics.Commands + QStringLiteral("clock"));
    // The button sends ButtonPress on the clock command topic when pressed.
    clock.insert(QStringLiteral("payload_press"), QString::fromLatin1(ButtonPress));
    clock.insert(QStringLiteral("entity_category"), QStringLiteral("config"));
    controls.push_back({QStringLiteral("button"), QStringLiteral("set_clock"), clock});
    return controls;
}

}

TBridgeTopics BridgeTopics(const QString &Prefix, const QString &SerialId)
{
    // With prefix "helvane" and serial "A1": "helvane/A1/state", "helvane/A1/availability",
    // "helvane/A1/set/", "helvane/A1/diagnostics" and "helvane/A1/bridge"; the command topic ends
    // in a slash so that command names such as "setpoint" can be appended.
    const QString base = Prefix + QLatin1Char('/') + SerialId + QLatin1Char('/');
    return {base + QStringLiteral("state"), base + QStringLiteral("availability"), base + QStringLiteral("set/"),
            base + QStringLiteral("diagnostics"), base + QStringLiteral("bridge")};
}

QString FleetUrl(const QString &Text)
{
    // Strict parsing; refused are any scheme but http and https, an empty host, a query, a
    // fragment and user info, each with the text in the message.
    const QUrl url(Text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        throw std::invalid_argument(QStringLiteral("The fleet page's address must be http[s]://HOST[:PORT][/PATH], not \"%1\".")
                                        .arg(Text)
                                        .toStdString());
    QString fleet = url.toString();
    while (fleet.endsWith(QLatin1Char('/')))
        fleet.chop(1);
    return fleet;
}

QString HeaterPageUrl(const QString &Fleet, const QString &SerialId)
{
    return Fleet + QStringLiteral("/heater/") + SerialId;
}

std::vector<TMqttMessage> DiscoveryMessages(const TBridgeTopics &Topics, const TDiscoveredHeater &Heater,
                                            const TDiscoveryOptions &Options)
{
    const auto topic = [&](const QString &Component, const QString &Key) {
        // With discovery prefix "homeassistant", the sensor pv_power_w of heater A1 gets
        // "homeassistant/sensor/helvane_A1/pv_power_w/config".
        return QStringLiteral("%1/%2/helvane_%3/%4/config").arg(Options.Prefix, Component, Heater.SerialId, Key);
    };
    const auto json = [](const QJsonObject &Config) { return QJsonDocument(Config).toJson(QJsonDocument::Compact); };
    // 36 messages in all: 24 sensors, 4 diagnostic sensors, 2 binary sensors, the water heater, 4
    // controls and the setpoint number's removal.
    std::vector<TMqttMessage> messages;
    for (const TSensor &sensor : Sensors) {
        messages.push_back({topic(QStringLiteral("sensor"), QString::fromUtf8(sensor.Key)),
                            json(SensorConfig(sensor, Topics, Heater, Options))});
    }
    for (const TSensor &sensor : DiagnosticSensors) {
        messages.push_back({topic(QStringLiteral("sensor"), QString::fromUtf8(sensor.Key)),
                            json(DiagnosticConfig(sensor, Topics, Heater, Options))});
    }
    messages.push_back({topic(QStringLiteral("binary_sensor"), QStringLiteral("problem")), json(ProblemConfig(Topics, Heater, Options))});
    messages.push_back({topic(QStringLiteral("binary_sensor"), QStringLiteral("heater_connected")),
                        json(ConnectivityConfig(Topics, Heater, Options))});
    messages.push_back({topic(QStringLiteral("water_heater"), QStringLiteral("water_heater")), json(WaterHeaterConfig(Topics, Heater, Options))});
    // An empty retained configuration removes an entity: the control that a bridge with commands
    // made, and the setpoint's number, which the water heater took over.
    for (const TControl &control : Controls(Topics, Heater, Options))
        messages.push_back({topic(control.Component, control.Key), Options.ReadOnly ? QByteArray() : json(control.Config)});
    messages.push_back({topic(QStringLiteral("number"), QStringLiteral("setpoint")), QByteArray()});
    return messages;
}
