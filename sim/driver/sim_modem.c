/* The modem on a simulated port's line. Its reset input is GPIO 2: held low
 * it keeps the modem in reset, silent; high again it boots for the port's
 * boot time, sends its banner (if it is given one), then answers each
 * command line ending in CR as the port's modem mode says, echoing what it
 * receives first unless ATE0 turned echo off, each answer followed by the
 * port's after-answer text. A hanging modem answers its first hangAfter
 * command lines after a boot, then takes in nothing until it is reset (GPIO 2
 * low, then high again). Time only moves the modem on when something
 * looks at it (a request, a record, a control request); the end of a boot
 * is then recorded with the time it happened. */
#include "kelvsim.h"

#define SIM_MODEM_PIN_MASK 0x04u /* GPIO 2 */

static const UCHAR OkAnswer[] = "\r\nOK\r\n";
static const UCHAR ErrorAnswer[] = "\r\nERROR\r\n";

static BOOLEAN HungLocked(const SimPort* port)
{
    return port->config.modemMode == KELVSIM_MODEM_HANG && port->wire.answered >= port->config.hangAfter;
}

ULONG SimModemStateLocked(const SimPort* port)
{
    const SimLine* wire = &port->wire;
    if (wire->modemState == KELVSIM_MODEM_STATE_UP &&
        (port->config.modemMode == KELVSIM_MODEM_DEAD || HungLocked(port)))
        return KELVSIM_MODEM_STATE_SILENT;
    return wire->modemState;
}

static void ForgetCommandLocked(SimLine* wire)
{
    wire->commandLength = 0;
}

/* Sends bytes at sentUs (the modem's record says when). */
static void SendLocked(SimPort* port, const UCHAR* bytes, ULONG length, uint64_t sentUs, ULONG processId)
{
    KelvsimRecord* record;
    if (length == 0) return;
    SimLineSendLocked(port, bytes, length, sentUs);
    record = SimAppendRecordLocked(port, KELVSIM_RECORD_MODEM, processId, FALSE, 0, STATUS_SUCCESS, NULL,
                                   0, bytes, length);
    record->timeUs = sentUs;
}

static ULONG TextLength(ULONG length)
{
    return length < KELVSIM_MODEM_TEXT_BYTES ? length : KELVSIM_MODEM_TEXT_BYTES;
}

void SimModemBootLocked(SimPort* port, uint64_t nowUs)
{
    SimLine* wire = &port->wire;
    uint64_t endUs = wire->bootStartUs + (uint64_t)port->config.bootMs * 1000u;
    KelvsimRecord* record;
    if (wire->modemState == KELVSIM_MODEM_STATE_BOOTING && nowUs >= endUs) {
        wire->modemState = KELVSIM_MODEM_STATE_UP;
        wire->echoOff = FALSE;
        wire->ignored = 0;
        wire->answered = 0;
        ForgetCommandLocked(wire);
        record = SimAppendRecordLocked(port, KELVSIM_RECORD_MODEM, 0, FALSE, 0, STATUS_SUCCESS, NULL, 0,
                                       NULL, 0);
        record->timeUs = endUs;
        /* A dead modem says nothing, not even its banner. */
        if (port->config.modemMode != KELVSIM_MODEM_DEAD)
            SendLocked(port, port->config.banner, TextLength(port->config.bannerLength), endUs, 0);
    }
}

void SimModemAdvanceLocked(SimPort* port, uint64_t nowUs)
{
    SimModemBootLocked(port, nowUs);
    SimLineAdvanceLocked(port, nowUs);
}

NTSTATUS SimModemSayLocked(SimPort* port, const UCHAR* text, ULONG length)
{
    SimModemAdvanceLocked(port, SimNowUs());
    if (port->wire.modemState == KELVSIM_MODEM_STATE_HELD) return STATUS_DEVICE_NOT_READY;
    SendLocked(port, text, TextLength(length), SimNowUs(), 0);
    SimLineAdvanceLocked(port, SimNowUs());
    return STATUS_SUCCESS;
}

void SimModemSeePinsLocked(SimPort* port)
{
    SimLine* wire = &port->wire;
    BOOLEAN low = (SimPinsLocked(port) & SIM_MODEM_PIN_MASK) == 0;
    uint64_t now = SimNowUs();
    SimModemAdvanceLocked(port, now);
    if (low == wire->pinLow) return;
    wire->pinLow = low;
    ForgetCommandLocked(wire);
    if (low) {
        /* Held in reset, the modem stops sending what it had not sent yet. */
        wire->modemState = KELVSIM_MODEM_STATE_HELD;
        wire->txCount = 0;
    } else {
        wire->modemState = KELVSIM_MODEM_STATE_BOOTING;
        wire->bootStartUs = now;
    }
}

static BOOLEAN IsBlank(char c) { return c == ' ' || c == '\t'; }

static char Upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

/* The result of one command line: "AT" followed by nothing but E, E0 or E1
 * (echo off, off, on) is OK; another AT command is an ERROR; a line not
 * starting with AT gets no answer (NULL). */
static const UCHAR* AnswerLocked(SimPort* port, const char* line, ULONG length, ULONG* answerLength)
{
    SimLine* wire = &port->wire;
    BOOLEAN echoOff = wire->echoOff;
    ULONG i = 0;
    while (i < length && IsBlank(line[i])) ++i;
    if (i + 2 > length || Upper(line[i]) != 'A' || Upper(line[i + 1]) != 'T') return NULL;
    i += 2;
    if (port->config.modemMode == KELVSIM_MODEM_ERROR) {
        *answerLength = sizeof ErrorAnswer - 1;
        return ErrorAnswer;
    }
    while (i < length) {
        char c = Upper(line[i++]);
        if (IsBlank(c)) continue;
        if (c != 'E') {
            *answerLength = sizeof ErrorAnswer - 1;
            return ErrorAnswer;
        }
        echoOff = TRUE;
        if (i < length && (line[i] == '0' || line[i] == '1')) echoOff = line[i++] == '0';
    }
    wire->echoOff = echoOff;
    *answerLength = sizeof OkAnswer - 1;
    return OkAnswer;
}

void SimModemReceiveLocked(SimPort* port, const UCHAR* bytes, ULONG length, ULONG processId)
{
    SimLine* wire = &port->wire;
    /* An answer to a few short command lines; what does not fit is dropped. */
    UCHAR sent[4 * SIM_COMMAND_CHARS + 2 * KELVSIM_MODEM_TEXT_BYTES];
    ULONG afterLength = TextLength(port->config.afterAnswerLength);
    ULONG sentLength = 0;
    ULONG i;
    SimModemAdvanceLocked(port, SimNowUs());
    if (SimModemStateLocked(port) != KELVSIM_MODEM_STATE_UP) return;
    for (i = 0; i < length; ++i) {
        char c = (char)bytes[i];
        /* A late modem behaves as one still booting for its first
         * lateCommands command lines: it takes in and answers nothing. */
        if (port->config.modemMode == KELVSIM_MODEM_LATE && wire->ignored < port->config.lateCommands) {
            if (c == '\r') ++wire->ignored;
            continue;
        }
        /* A hung modem takes in nothing, not even for its echo. */
        if (HungLocked(port)) break;
        if (!wire->echoOff && sentLength < sizeof sent) sent[sentLength++] = (UCHAR)c;
        if (c == '\r') {
            ULONG answerLength = 0;
            const UCHAR* answer = AnswerLocked(port, wire->command, wire->commandLength, &answerLength);
            if (answer && sentLength + answerLength + afterLength <= sizeof sent) {
                RtlCopyMemory(sent + sentLength, answer, answerLength);
                RtlCopyMemory(sent + sentLength + answerLength, port->config.afterAnswer, afterLength);
                sentLength += answerLength + afterLength;
            }
            if (answer) ++wire->answered;
            ForgetCommandLocked(wire);
        } else if (c != '\n' && wire->commandLength < SIM_COMMAND_CHARS) {
            wire->command[wire->commandLength++] = c;
        }
    }
    SendLocked(port, sent, sentLength, SimNowUs(), processId);
    SimLineAdvanceLocked(port, SimNowUs());
}
