/*
 * Builds a whole CUPS setup inside one folder and runs the system's cupsd on it as a child
 * process. start() must succeed before anything else is of use: it writes the backend script, the
 * configuration and the queues, launches the daemon and waits for its socket. A printed job then
 * travels from the daemon to the backend script, which leaves it as a file that jobsOf() reads
 * back. The destructor stops the daemon but deletes no files, so the folder belongs to the caller
 * and must outlive the object.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <unistd.h>

namespace korvi::test {

// A cupsd of the test's own: private configuration under `root`, a Unix
// socket, and raw queues (no driver) whose backend keeps every job's bytes
// in a file of its own, "<queue>-<job>.job" under out/. A program that
// talks to the default server reaches it when CUPS_SERVER names socket()
// before its first CUPS call.
class PrivateCupsd
{
public:
    // Only stores the folder; nothing is created on disk until start().
    explicit PrivateCupsd(QString root)
        : m_root(std::move(root))
    {}

    // Asks the daemon to end before killing it, so that it can shut down its own children. The
    // last wait lets a killed process be gone before the caller removes the folder; it returns at
    // once when the daemon has already ended.
    ~PrivateCupsd()
    {
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(20000))
                m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
    }

    // Unix socket paths are limited to roughly a hundred bytes, so the root folder's path has to
    // be short.
    QString socket() const { return path(QStringLiteral("cups.sock")); }

    // Empty once the daemon answers with its queues; else why it cannot
    // run here (the caller skips). Every queue is raw (CUPS reports it as a
    // "Local Raw Printer") but those in `pdfQueues`, which have a driver of
    // their own that hands PDF jobs on unchanged, as an office printer's.
    QString start(const QStringList &queues, const QString &defaultQueue, const QStringList &pdfQueues = {})
    {
        if (!QFileInfo::exists(cupsd) || !QFileInfo::exists(cupsExec))
            return QStringLiteral("cupsd is not installed (Debian's cups-daemon)");
        // Files written below belong to the effective user, and the backend has to belong to root
        // for cupsd to run it as root.
        if (::geteuid() != 0)
            return QStringLiteral("a private cupsd needs root to run its backend");
        // The folders under bin/ are the ones cupsd looks for below ServerBin, and root/ppd is
        // where it finds the queues' drivers below ServerRoot.
        for (const char *folder : {"root", "root/ppd", "bin/daemon", "bin/backend", "bin/filter", "state",
                                   "cache", "spool", "tmp", "log", "out"}) {
            if (!QDir().mkpath(path(QString::fromLatin1(folder))))
                return QStringLiteral("cannot make the daemon's folders");
        }
        // QFile::copy does not overwrite, so a second start() on the same root fails here; each
        // daemon needs a fresh folder.
        if (!QFile::copy(cupsExec, path(QStringLiteral("bin/daemon/cups-exec"))))
            return QStringLiteral("cannot copy cups-exec");
        const QByteArray out = path(QStringLiteral("out")).toUtf8();
        // Without arguments CUPS is asking which devices exist. For a job, $1 is its id and $6 a
        // file to print; when $6 is missing the data comes on standard input. Job 7 of queue
        // "receipt" has the URI escpostest:/receipt, is written to out/.receipt-7 and then renamed
        // to out/receipt-7.job, so that jobsOf() does not pick up a job that is still being
        // written. The folder's path sits in single quotes in the script and so must not contain
        // one.
        const QByteArray backend =
            "#!/bin/sh\n"
            "if [ $# -eq 0 ]; then echo 'direct escpostest \"Unknown\" \"ESC/POS test\"'; exit 0; fi\n"
            "queue=${DEVICE_URI#escpostest:/}\n"
            "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > '" +
            out + "/.'\"$queue-$1\" && mv '" + out + "/.'\"$queue-$1\" '" + out + "/'\"$queue-$1.job\"\n";
        QByteArray printers;
        // cupsd ties a driver to a queue by the PPD's file name. This loop writes just the driver,
        // so a queue named here must be in `queues` as well to exist.
        for (const QString &queue : pdfQueues) {
            if (!write(path(QStringLiteral("root/ppd/") + queue + QStringLiteral(".ppd")), officeDriver))
                return QStringLiteral("cannot write the office driver");
        }
        for (const QString &queue : queues) {
            const QByteArray name = queue.toUtf8();
            const QByteArray kind = queue == defaultQueue ? "DefaultPrinter" : "Printer";
            // The name goes unescaped into the configuration, the URI and later the job's file
            // name, so it should be a plain word. With abort-job a failing backend drops that job,
            // where stopping the queue would hold up the ones after it.
            printers += "<" + kind + " " + name + ">\nInfo " + name + "\nDeviceURI escpostest:/" + name +
                        "\nState Idle\nAccepting Yes\nShared No\nJobSheets none none\nOpPolicy default\n"
                        "ErrorPolicy abort-job\n</" +
                        kind + ">\n";
        }
        // The backend is owned by root and private: cupsd runs such a backend as root.
        if (!write(path(QStringLiteral("bin/backend/escpostest")), backend,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
            !write(path(QStringLiteral("root/cupsd.conf")),
                   "Listen " + socket().toUtf8() +
                       "\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                       "<Location />\nOrder allow,deny\nAllow all\n</Location>\n") ||
            !write(path(QStringLiteral("root/cups-files.conf")),
                   "ServerRoot " + path(QStringLiteral("root")).toUtf8() + "\nServerBin " +
                       path(QStringLiteral("bin")).toUtf8() + "\nDataDir /usr/share/cups\nStateDir " +
                       path(QStringLiteral("state")).toUtf8() + "\nCacheDir " +
                       path(QStringLiteral("cache")).toUtf8() + "\nRequestRoot " +
                       path(QStringLiteral("spool")).toUtf8() + "\nTempDir " +
                       path(QStringLiteral("tmp")).toUtf8() + "\nErrorLog " +
                       path(QStringLiteral("log/error_log")).toUtf8() + "\nAccessLog " +
                       path(QStringLiteral("log/access_log")).toUtf8() + "\nPageLog " +
                       path(QStringLiteral("log/page_log")).toUtf8() + "\nPrintcap " +
                       path(QStringLiteral("state/printcap")).toUtf8() +
                       "\nFileDevice No\nSandboxing Relaxed\n") ||
            !write(path(QStringLiteral("root/printers.conf")), printers))
            return QStringLiteral("cannot write the daemon's files");

        // Error output is merged in so that readAll() below can report it when the daemon gives
        // up.
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // -f keeps cupsd in the foreground; if it detached, m_cupsd would see it as ended and the
        // destructor could not stop it.
        m_cupsd.start(cupsd,
                      {QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("root/cupsd.conf")),
                       QStringLiteral("-s"), path(QStringLiteral("root/cups-files.conf"))});
        if (!m_cupsd.waitForStarted(20000))
            return QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        // A started process is not yet listening, so this waits for the socket file. An early exit
        // also ends the wait, which spares a machine that cannot run cupsd the full 30 seconds.
        const bool listening = QTest::qWaitFor(
            [this] { return QFileInfo::exists(socket()) || m_cupsd.state() == QProcess::NotRunning; }, 30000);
        if (!listening || m_cupsd.state() == QProcess::NotRunning)
            return QStringLiteral("cupsd cannot run here: ") + QString::fromUtf8(m_cupsd.readAll()) +
                   errorLog();
        return {};
    }

    // The jobs a queue received so far, each one's bytes, oldest first.
    QList<QByteArray> jobsOf(const QString &queue) const
    {
        QDir out(path(QStringLiteral("out")));
        // Keyed by number because names sort as text, which would put job 10 before job 9.
        QMap<int, QByteArray> jobs;
        const QStringList files = out.entryList({queue + QStringLiteral("-*.job")}, QDir::Files);
        for (const QString &name : files) {
            // For queue "receipt", "receipt-12.job" loses its first 8 characters and then ".job",
            // leaving 12.
            const int id = name.mid(queue.size() + 1).chopped(4).toInt();
            QFile job(out.filePath(name));
            if (job.open(QIODevice::ReadOnly))
                jobs.insert(id, job.readAll());
        }
        return jobs.values();
    }

    // Returns at most the last 2000 bytes, or nothing when the log cannot be opened, as when the
    // daemon ended before writing one.
    QString errorLog() const
    {
        QFile log(path(QStringLiteral("log/error_log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString();
    }

private:
    // A PostScript-level description whose one filter passes PDF on as it is.
    static inline const QByteArray officeDriver =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
        "*LanguageEncoding: ISOLatin1\n*PCFileName: \"OFFICE.PPD\"\n*Manufacturer: \"Korvi Test\"\n"
        "*Product: \"(Office Laser)\"\n*ModelName: \"Office Laser\"\n*ShortNickName: \"Office Laser\"\n"
        "*NickName: \"Office Laser PDF\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
        "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
        "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
        "*cupsFilter2: \"application/pdf application/vnd.cups-pdf 0 -\"\n"
        "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: "
        "A4\n"
        "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n*CloseUI: *PageSize\n"
        "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: A4\n"
        "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n*CloseUI: *PageRegion\n"
        "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"18 18 577 824\"\n*DefaultPaperDimension: A4\n"
        "*PaperDimension A4/A4: \"595 842\"\n";

    // Fixed locations, not searched for in PATH: where a system keeps these programs elsewhere,
    // start() reports cupsd as not installed.
    static inline const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
    static inline const QString cupsExec = QStringLiteral("/usr/lib/cups/daemon/cups-exec");

    QString path(const QString &name) const { return QDir(m_root).filePath(name); }

    // Replaces an existing file and counts a short write as a failure. With no permissions given,
    // the file keeps those it was created with.
    static bool write(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return permissions == QFileDevice::Permissions() || QFile::setPermissions(path, permissions);
    }

    QString m_root;
    QProcess m_cupsd;
};

} // namespace korvi::test
