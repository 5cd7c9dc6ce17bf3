// The built program as a user starts it: one copy at a time, the settings
// file written at the end, the command line.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/types.h>

namespace {

// A private copy of the program: its settings file lies beside it, and the
// user's directories are the test's own. The single-instance marker is the
// user's whatever they say, so no other test runs the window meanwhile
// (RESOURCE_LOCK kt6143r_window).
struct Sandbox {
    QTemporaryDir dir;
    QString exe;
    QString settings;

    Sandbox() {
        QDir(dir.path()).mkpath("runtime");
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(dir.path()).mkpath("config");
        QDir(dir.path()).mkpath("bin");
        exe = dir.filePath("bin/kt6143r");
        settings = dir.filePath("bin/kt6143r.INI");
        QFile::copy(KT6143R_EXE, exe);
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        e.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        // Apart from any other copy of the user's, a developer's or another suite's.
        e.insert("KT6143R_INSTANCE_SCOPE", QFileInfo(dir.path()).fileName());
        return e;
    }

    // Runs the program to its end; returns its exit code (-1: did not end).
    int run(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr, int timeoutMs = 20000,
            const QProcessEnvironment* env = nullptr) const {
        QProcess p;
        p.setProcessEnvironment(env ? *env : environment());
        p.start(exe, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (out) *out = p.readAllStandardOutput();
        if (err) *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QByteArray settingsText() const {
        QFile f(settings);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeSettings(const QByteArray& text) const {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void theChosenPortIsWrittenAtTheEnd() {
        Sandbox s;
        // A prepared file: hexadecimal is read, decimal is written back, and
        // the rest of the file stays.
        s.writeSettings("[Other]\nkeep=me\n[Global]\nComPort=0x10\n");
        QCOMPARE(s.run({"--quit-when", "7"}), 0);
        QByteArray text = s.settingsText();
        QVERIFY2(text.contains("ComPort=16"), text.constData());
        QVERIFY(text.contains("keep=me"));

        // A port chosen in this run is what the next run starts with.
        QCOMPARE(s.run({"--port", "7", "--quit-when", "7"}), 0);
        QVERIFY2(s.settingsText().contains("ComPort=7"), s.settingsText().constData());
        QCOMPARE(s.run({"--quit-when", "7"}), 0);
        QVERIFY(s.settingsText().contains("ComPort=7"));
    }

    void aSettingsFileThatMayNotBeReplacedIsReportedAndKept() {
        Sandbox s;
        s.writeSettings("[Global]\nComPort=5\n");
        QFile::setPermissions(s.settings, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QByteArray out, err;
        // --quit-when ends the run unattended: standard error only, no box.
        QCOMPARE(s.run({"--port", "9", "--quit-when", "7"}, &out, &err), 0);
        QVERIFY2(err.contains("The settings were not saved: " + s.settings.toLocal8Bit() + " is read-only."),
                 err.constData());
        QCOMPARE(s.settingsText(), QByteArray("[Global]\nComPort=5\n"));
    }

    void aSecondCopyEndsAtOnceAndSilently() {
        Sandbox s;
        s.writeSettings("[Global]\nComPort=5\n");
        QProcess first;
        first.setProcessEnvironment(s.environment());
        const QString ready = s.dir.filePath("ready.png");
        first.start(s.exe, {"--shot", "7:" + ready});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 20000);  // running, and holds the marker

        // The marker is the user's, whatever the runtime directory says.
        QDir(s.dir.path()).mkpath("runtime2");
        QFile::setPermissions(s.dir.filePath("runtime2"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment same = s.environment(), other = s.environment(), unset = s.environment();
        other.insert("XDG_RUNTIME_DIR", s.dir.filePath("runtime2"));
        unset.remove("XDG_RUNTIME_DIR");
        for (const QProcessEnvironment* env : {&same, &other, &unset}) {
            QByteArray out, err;
            QCOMPARE(s.run({"--port", "9"}, &out, &err, 5000, env), 0);
            QVERIFY(out.isEmpty());
            QVERIFY2(err.isEmpty(), err.constData());
            QCOMPARE(s.settingsText(), QByteArray("[Global]\nComPort=5\n"));
        }
        // A wrong command line is said so even then.
        for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"--simulate=silent@nowhere"}}) {
            QByteArray out, err;
            QCOMPARE(s.run(args, &out, &err, 5000), 2);
            QVERIFY2(err.contains(args[0].section('=', 0, 0).toLocal8Bit()), err.constData());
        }

        first.kill();
        first.waitForFinished();
    }

    // The gang form in real time: two radios on pseudo-terminals, mapped to
    // COM1 and COM2, written at once from the window, unattended.
    void aGangOfTwoPseudoTerminalRadiosIsWrittenFromTheWindow() {
        Sandbox s;
        QList<QProcess*> radios;
        QByteArray ports = "[Global]\nComPort=5\n[Ports]\n";
        for (int i = 1; i <= 2; ++i) {
            const QString link = s.dir.filePath(QString("radio%1").arg(i));
            auto* r = new QProcess;
            r->start(KT_RADIO_EXE, {"--link", link, "--units", "1", "--report", link + ".txt"});
            radios << r;
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), 10000);
            ports += QString("COM%1=%2\n").arg(i).arg(link).toLocal8Bit();
        }
        s.writeSettings(ports);
        QByteArray out, err;
        QCOMPARE(s.run({"--port", "1,2", "--auto-start", "--quit-when", "39"}, &out, &err, 60000), 0);
        for (QProcess* r : radios) {
            QVERIFY(r->waitForFinished(10000));  // each ends after its one unit
            QCOMPARE(r->exitCode(), 0);
            delete r;
        }
        for (int i = 1; i <= 2; ++i) {
            QFile report(s.dir.filePath(QString("radio%1.txt").arg(i)));
            QVERIFY(report.open(QIODevice::ReadOnly));
            const QByteArray text = report.readAll();
            QVERIFY2(text.contains("completed"), text.constData());
        }
        const QByteArray saved = s.settingsText();
        QVERIFY2(saved.contains("GangPorts=1,2"), saved.constData());
        QVERIFY2(saved.contains("ComPort=5"), saved.constData());
    }

    // SIGTERM, SIGHUP, SIGINT mid-write: Cancel, then Exit. The radio is
    // released (lines off, port closed), the trace ends with the unit's END
    // line, and the settings are saved.
    void aStopSignalCancelsTheWriteThenEndsAsExitDoes() {
        for (const int signo : {SIGTERM, SIGHUP, SIGINT}) {
            Sandbox s;
            const QString trace = s.dir.filePath("trace.txt");
            QProcess p;
            p.setProcessEnvironment(s.environment());
            p.start(s.exe, {"--simulate", "--auto-start", "--port", "5", "--trace", trace});
            QVERIFY(p.waitForStarted());
            // Well into the block loop: a few dozen block frames out.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(trace).size() > 40000, 20000);
            ::kill(static_cast<pid_t>(p.processId()), signo);
            QVERIFY(p.waitForFinished(5000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            QFile f(trace);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
            QVERIFY(lines.size() > 3);
            QVERIFY2(lines.back().contains("END unit 1 cancelled: signal in state 33 (RomW_Data)"), lines.back().constData());
            QVERIFY2(lines[lines.size() - 2].contains("CLOSE"), lines[lines.size() - 2].constData());
            // Both lines off after the last frame went out.
            QByteArray tail;
            for (qsizetype i = lines.size() - 1; i >= 0 && !lines[i].contains(" TX "); --i) tail.prepend(lines[i] + "\n");
            QVERIFY2(tail.contains("RTS off") && tail.contains("DTR off"), tail.constData());
            QCOMPARE(s.settingsText(), QByteArray("[Global]\nComPort=5\n"));
        }
    }

    // A stop request while a tick's error box is open (the radio answered
    // its accept command wrongly, and the port is still open with its lines
    // on until the box is closed): the box is closed at once, the radio released
    // (lines off, port closed in the trace), and the program ends; settings
    // that cannot be saved then are said on standard error and in the
    // trace, not in a box. Offscreen, Qt says "does not support raise()"
    // when the box comes up.
    void aStopRequestEndsTheWindowWithItsErrorBoxOpen() {
        for (const bool readOnly : {false, true}) {
            Sandbox s;
            s.writeSettings("[Global]\nComPort=5\n");
            if (readOnly) QFile::setPermissions(s.settings, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            const QString trace = s.dir.filePath("trace.txt");
            QProcess p;
            p.setProcessEnvironment(s.environment());
            p.start(s.exe, {"--simulate=instant,reply@accept=0x05", "--auto-start", "--port", "5", "--trace", trace});
            QVERIFY(p.waitForStarted());
            QByteArray err;
            QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("does not support raise()"), 30000);
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            QVERIFY2(p.waitForFinished(5000), "the window waited for its box");
            err += p.readAllStandardError();
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            QFile f(trace);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            const qsizetype lastTx = text.lastIndexOf(" TX ");
            const qsizetype close = text.lastIndexOf(" CLOSE");
            QVERIFY2(lastTx > 0 && close > lastTx, text.right(400).constData());
            const QByteArray released = text.mid(lastTx, close - lastTx);
            QVERIFY2(released.contains("RTS off") && released.contains("DTR off"), released.constData());
            const QByteArray notSaved = "The settings were not saved: " + s.settings.toLocal8Bit() + " is read-only.";
            QCOMPARE(err.contains(notSaved), readOnly);
            QCOMPARE(text.contains("NOTE " + notSaved), readOnly);
        }
    }

    void commandLine() {
        Sandbox s;
        QByteArray out, err;
        QCOMPARE(s.run({"--help"}, &out, &err), 0);
        QVERIFY(out.contains("--simulate"));
        QVERIFY(!out.contains("--shot"));  // for scripts, not for users
        QCOMPARE(s.run({"--version"}, &out, &err), 0);
        QVERIFY(out.startsWith("kt6143r "));
        QCOMPARE(s.run({"--no-such-option"}, &out, &err), 2);
        QVERIFY(err.contains("--no-such-option"));
        QCOMPARE(s.run({"--port", "300"}, &out, &err), 2);
        QCOMPARE(s.run({"--simulate=silent@nowhere"}, &out, &err), 2);
        QVERIFY(err.contains("--simulate: "));
        // None of these touched the settings.
        QVERIFY(!QFileInfo::exists(s.settings));
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
