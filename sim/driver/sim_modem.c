/* The modem on a simulated port's line. Its reset input is GPIO 2: held low
 * it keeps the modem in reset, silent; high again it boots for the port's
 * boot time, sends its banner (if it is given one), then answers each
 * command line as the port's modem mode says, echoing what it receives first
 * unless ATE0 turned echo off, each answer followed by the port's
 * after-answer text. As a modem's command parser does, it looks for "AT" (or
 * "at"), drops what came before, and takes the command line up to a CR. It
 * hears written bytes as they arrive over the line (sim_line.c). A hanging
 * modem answers its first hangAfter command lines after a boot, then takes in nothing until it is reset (GPIO 2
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
    wire->commandStarted = FALSE;
    wire->lastChar = 0;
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
    SimLineTransmitLocked(port, nowUs);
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

static BOOLEAN IsDigit(char c) { return c >= '0' && c <= '9'; }

static char Upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

/* Reads the number after a command (none is 0) and moves past it. */
static ULONG NumberAt(const char* line, ULONG length, ULONG* i)
{
    ULONG value = 0;
    while (*i < length && IsDigit(line[*i])) {
        if (value < 1000) value = value * 10u + (ULONG)(line[*i] - '0');
        ++*i;
    }
    return value;
}

/* Carries out the commands after "AT" (line holds what follows it): basic
 * commands are a letter, or '&' and a letter, with an optional number; S
 * registers are "Sn=v" or "Sn?". E0/E1 set the echo, Z and &F restore the
 * settings, any other basic command is taken; an extended command ('+') and
 * a value a command cannot take are an error, which leaves the settings as
 * they were. */
static BOOLEAN CarryOutLocked(SimLine* wire, const char* line, ULONG length)
{
    BOOLEAN echoOff = wire->echoOff;
    ULONG i = 0;
    while (i < length) {
        char c = Upper(line[i++]);
        if (IsBlank(c)) continue;
        if (c == '+' || !((c >= 'A' && c <= 'Z') || c == '&')) return FALSE;
        if (c == '&') {
            if (i >= length || Upper(line[i]) < 'A' || Upper(line[i]) > 'Z') return FALSE;
            c = Upper(line[i++]);
            NumberAt(line, length, &i);
            if (c == 'F') echoOff = FALSE; /* the factory profile */
            continue;
        }
        if (c == 'S') {
            NumberAt(line, length, &i);
            if (i < length && line[i] == '?') {
                ++i;
            } else if (i < length && line[i] == '=') {
                ++i;
                NumberAt(line, length, &i);
            }
            continue;
        }
        {
            ULONG value = NumberAt(line, length, &i);
            if (c == 'E') {
                if (value > 1) return FALSE;
                echoOff = value == 0;
            } else if (c == 'Z') {
                echoOff = FALSE;
            }
        }
    }
    wire->echoOff = echoOff;
    return TRUE;
}

/* The answer to a command line found after "AT" (line holds what follows). */
static const UCHAR* AnswerLocked(SimPort* port, const char* line, ULONG length, ULONG* answerLength)
{
    SimLine* wire = &port->wire;
    BOOLEAN ok = port->config.modemMode != KELVSIM_MODEM_ERROR && CarryOutLocked(wire, line, length);
    *answerLength = ok ? sizeof OkAnswer - 1 : sizeof ErrorAnswer - 1;
    return ok ? OkAnswer : ErrorAnswer;
}

/* Takes one character into the command line; returns TRUE at a CR that ends
 * a line starting with "AT" (or "at"), which is then to be answered. */
static BOOLEAN TakeCharLocked(SimLine* wire, char c)
{
    if (c == '\r') {
        BOOLEAN started = wire->commandStarted;
        if (!started) ForgetCommandLocked(wire);
        return started;
    }
    if (!wire->commandStarted) {
        /* Noise before the "AT" is dropped. */
        if ((wire->lastChar == 'A' && c == 'T') || (wire->lastChar == 'a' && c == 't')) {
            wire->commandStarted = TRUE;
            wire->commandLength = 0;
        }
        wire->lastChar = c;
        return FALSE;
    }
    if (c != '\n' && wire->commandLength < SIM_COMMAND_CHARS) wire->command[wire->commandLength++] = c;
    return FALSE;
}

void SimModemReceiveLocked(SimPort* port, const UCHAR* bytes, ULONG length, uint64_t arrivedUs)
{
    SimLine* wire = &port->wire;
    /* An answer to a few short command lines; what does not fit is dropped. */
    UCHAR sent[4 * SIM_COMMAND_CHARS + 2 * KELVSIM_MODEM_TEXT_BYTES];
    ULONG afterLength = TextLength(port->config.afterAnswerLength);
    ULONG sentLength = 0;
    ULONG i;
    /* The modem's state when the bytes arrived. */
    SimModemBootLocked(port, arrivedUs);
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
        if (TakeCharLocked(wire, c)) {
            ULONG answerLength = 0;
            const UCHAR* answer = AnswerLocked(port, wire->command, wire->commandLength, &answerLength);
            if (sentLength + answerLength + afterLength <= sizeof sent) {
                RtlCopyMemory(sent + sentLength, answer, answerLength);
                RtlCopyMemory(sent + sentLength + answerLength, port->config.afterAnswer, afterLength);
                sentLength += answerLength + afterLength;
            }
            ++wire->answered;
            ForgetCommandLocked(wire);
        }
    }
    SendLocked(port, sent, sentLength, arrivedUs, port->ownerPid);
}
