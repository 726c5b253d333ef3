/* What a simulated port is: its register file with the GPIO block, its line
 * settings as the serial requests leave them, and its record of requests. */
#include "kelvsim.h"

#define SIM_REG(block, reg) ((ULONG)(block) * 256u + (ULONG)(reg))

uint8_t SimPinsLocked(const SimPort* port)
{
    /* Outputs show the latch; inputs read high through their pull-ups. */
    USHORT direction = port->registers[SIM_REG(KELVSIM_GPIO_BLOCK, KELVSIM_GPIO_DIRECTION_REG)];
    USHORT latch = port->registers[SIM_REG(KELVSIM_GPIO_BLOCK, KELVSIM_GPIO_SET_REG)];
    return (uint8_t)(((direction & latch) | (~direction)) & KELVSIM_GPIO_MASK);
}

USHORT SimReadRegisterLocked(const SimPort* port, UCHAR block, UCHAR reg)
{
    if (block == KELVSIM_CHIP_BLOCK && reg == KELVSIM_CHIP_REG) return port->config.chip;
    if (block == KELVSIM_GPIO_BLOCK && reg == KELVSIM_GPIO_LEVEL_REG) return SimPinsLocked(port);
    if (block == KELVSIM_GPIO_BLOCK && reg == KELVSIM_GPIO_CLEAR_REG) reg = KELVSIM_GPIO_SET_REG;
    return port->registers[SIM_REG(block, reg)];
}

static void WriteRegisterLocked(SimPort* port, UCHAR block, UCHAR reg, USHORT value)
{
    /* The output latch lives in the slot of the set register: set and clear
     * both act on it, and reading either answers the latch. */
    USHORT* latch = &port->registers[SIM_REG(KELVSIM_GPIO_BLOCK, KELVSIM_GPIO_SET_REG)];
    if (block == KELVSIM_GPIO_BLOCK && reg == KELVSIM_GPIO_SET_REG) {
        *latch = (USHORT)(*latch | value);
    } else if (block == KELVSIM_GPIO_BLOCK && reg == KELVSIM_GPIO_CLEAR_REG) {
        *latch = (USHORT)(*latch & ~value);
    } else if (block == KELVSIM_GPIO_BLOCK && reg == KELVSIM_GPIO_LEVEL_REG) {
        /* Pin levels follow from direction and latch; writes change nothing. */
    } else {
        port->registers[SIM_REG(block, reg)] = value;
    }
}

BOOLEAN SimIsRegisterCode(ULONG code)
{
    return code == KELVSIM_REG_READ_BLOCK || code == KELVSIM_REG_WRITE_BLOCK ||
           code == KELVSIM_REG_READ_WIDE || code == KELVSIM_REG_WRITE_WIDE;
}

NTSTATUS SimCheckRegisterRequest(ULONG code, ULONG inputLength, ULONG outputLength)
{
    BOOLEAN wide = code == KELVSIM_REG_READ_WIDE || code == KELVSIM_REG_WRITE_WIDE;
    BOOLEAN read = code == KELVSIM_REG_READ_BLOCK || code == KELVSIM_REG_READ_WIDE;
    ULONG needed = wide ? KELVSIM_WIDE_REQUEST_SIZE : KELVSIM_BLOCK_REQUEST_SIZE;
    if (inputLength < needed) return STATUS_INVALID_PARAMETER;
    if (read && outputLength < KELVSIM_REG_REPLY_SIZE) return STATUS_BUFFER_TOO_SMALL;
    return STATUS_SUCCESS;
}

NTSTATUS SimRegisterRequestLocked(SimPort* port, ULONG code, UCHAR* buffer, ULONG_PTR* information)
{
    UCHAR block;
    UCHAR reg;
    USHORT value = (USHORT)(buffer[2] | (buffer[3] << 8));
    if (code == KELVSIM_REG_READ_WIDE || code == KELVSIM_REG_WRITE_WIDE) {
        /* A 16-bit register number is the block in its high byte. */
        block = buffer[1];
        reg = buffer[0];
    } else {
        block = buffer[4];
        reg = buffer[0];
    }
    if (code == KELVSIM_REG_READ_BLOCK || code == KELVSIM_REG_READ_WIDE) {
        value = SimReadRegisterLocked(port, block, reg);
        buffer[0] = (UCHAR)(value & 0xFF);
        buffer[1] = (UCHAR)(value >> 8);
        *information = KELVSIM_REG_REPLY_SIZE;
    } else {
        WriteRegisterLocked(port, block, reg, value);
        SimModemSeePinsLocked(port);
        *information = 0;
    }
    return STATUS_SUCCESS;
}

void SimResetLineLocked(SimPort* port)
{
    /* Closing a serial port drops its modem-control lines, its event mask,
     * what it had received and what it had not sent yet: the next open
     * starts with empty queues. */
    SimModemAdvanceLocked(port, SimNowUs());
    port->line.dtr = 0;
    port->line.rts = 0;
    port->line.waitMask = 0;
    port->wire.eventHistory = 0;
    port->wire.rxHead = 0;
    port->wire.rxCount = 0;
    port->wire.txCount = 0;
    port->wire.outHead = 0;
    port->wire.outCount = 0;
    port->wire.outSent = 0;
}

void SimDefaultLineLocked(SimPort* port)
{
    /* What a freshly plugged port reports: 9600 baud, 8 data bits, no
     * parity, 1 stop bit, DTR and RTS raised while open, no flow control,
     * XON/XOFF characters DC1/DC3 with limits of a fifth of the receive
     * queue, no time-outs. GetCommState reads it as a DCB that SetCommState
     * takes back unchanged. */
    KelvsimLineState* line = &port->line;
    line->baud = 9600;
    line->dataBits = 8;
    line->parity = NO_PARITY;
    line->stopBits = STOP_BIT_1;
    line->controlHandShake = SERIAL_DTR_CONTROL;
    line->flowReplace = SERIAL_RTS_CONTROL;
    line->xonLimit = SIM_RX_BYTES / 5;
    line->xoffLimit = SIM_RX_BYTES / 5;
    port->wire.xonChar = 0x11;
    port->wire.xoffChar = 0x13;
}

void SimOpenLineLocked(SimPort* port)
{
    KelvsimLineState* line = &port->line;
    line->dtr = (line->controlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_CONTROL;
    line->rts = (line->flowReplace & SERIAL_RTS_MASK) == SERIAL_RTS_CONTROL;
}

/* The word lengths and stop bits a UART can put on the line: 5 to 8 data
 * bits; 1.5 stop bits only with 5 data bits, 2 only with 6 to 8. */
static BOOLEAN ValidLineControl(const SERIAL_LINE_CONTROL* control)
{
    if (control->WordLength < 5 || control->WordLength > 8) return FALSE;
    if (control->Parity > SPACE_PARITY) return FALSE;
    switch (control->StopBits) {
    case STOP_BIT_1: return TRUE;
    case STOP_BITS_1_5: return control->WordLength == 5;
    case STOP_BITS_2: return control->WordLength != 5;
    default: return FALSE;
    }
}

static void ApplyHandflowLocked(SimPort* port, const SERIAL_HANDFLOW* flow)
{
    KelvsimLineState* line = &port->line;
    line->controlHandShake = flow->ControlHandShake;
    line->flowReplace = flow->FlowReplace;
    line->xonLimit = flow->XonLimit;
    line->xoffLimit = flow->XoffLimit;
    /* A disabled control holds its line off; an enabled one raises it;
     * handshaking leaves the level to the flow of data, which never moves. */
    switch (flow->ControlHandShake & SERIAL_DTR_MASK) {
    case 0: line->dtr = 0; break;
    case SERIAL_DTR_CONTROL: line->dtr = 1; break;
    default: break;
    }
    switch (flow->FlowReplace & SERIAL_RTS_MASK) {
    case 0: line->rts = 0; break;
    case SERIAL_RTS_CONTROL: line->rts = 1; break;
    default: break;
    }
}

/* Copies value out when the caller's buffer has room for it. */
static NTSTATUS Reply(UCHAR* buffer, ULONG outputLength, const void* value, ULONG size,
                      ULONG_PTR* information)
{
    if (outputLength < size) return STATUS_BUFFER_TOO_SMALL;
    RtlCopyMemory(buffer, value, size);
    *information = size;
    return STATUS_SUCCESS;
}

NTSTATUS SimSerialRequestLocked(SimPort* port, ULONG code, UCHAR* buffer, ULONG inputLength,
                                ULONG outputLength, ULONG_PTR* information)
{
    KelvsimLineState* line = &port->line;
    ULONG mode = port->config.mode;
    *information = 0;
    switch (code) {
    case IOCTL_SERIAL_SET_BAUD_RATE: {
        SERIAL_BAUD_RATE rate;
        if (inputLength < sizeof rate) return STATUS_BUFFER_TOO_SMALL;
        if (mode == KELVSIM_MODE_FAIL_COMMSTATE) return STATUS_INVALID_PARAMETER;
        RtlCopyMemory(&rate, buffer, sizeof rate);
        if (rate.BaudRate == 0) return STATUS_INVALID_PARAMETER;
        SimLineRetimeLocked(port);
        line->baud = rate.BaudRate;
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_GET_BAUD_RATE: {
        SERIAL_BAUD_RATE rate;
        rate.BaudRate = line->baud;
        return Reply(buffer, outputLength, &rate, sizeof rate, information);
    }
    case IOCTL_SERIAL_SET_LINE_CONTROL: {
        SERIAL_LINE_CONTROL control;
        if (inputLength < sizeof control) return STATUS_BUFFER_TOO_SMALL;
        if (mode == KELVSIM_MODE_FAIL_COMMSTATE) return STATUS_INVALID_PARAMETER;
        RtlCopyMemory(&control, buffer, sizeof control);
        if (!ValidLineControl(&control)) return STATUS_INVALID_PARAMETER;
        SimLineRetimeLocked(port);
        line->dataBits = control.WordLength;
        line->parity = control.Parity;
        line->stopBits = control.StopBits;
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_GET_LINE_CONTROL: {
        SERIAL_LINE_CONTROL control;
        control.WordLength = line->dataBits;
        control.Parity = line->parity;
        control.StopBits = line->stopBits;
        return Reply(buffer, outputLength, &control, sizeof control, information);
    }
    case IOCTL_SERIAL_SET_HANDFLOW: {
        SERIAL_HANDFLOW flow;
        if (inputLength < sizeof flow) return STATUS_BUFFER_TOO_SMALL;
        RtlCopyMemory(&flow, buffer, sizeof flow);
        ApplyHandflowLocked(port, &flow);
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_GET_HANDFLOW: {
        SERIAL_HANDFLOW flow;
        flow.ControlHandShake = line->controlHandShake;
        flow.FlowReplace = line->flowReplace;
        flow.XonLimit = line->xonLimit;
        flow.XoffLimit = line->xoffLimit;
        return Reply(buffer, outputLength, &flow, sizeof flow, information);
    }
    case IOCTL_SERIAL_SET_CHARS: {
        SERIAL_CHARS chars;
        if (inputLength < sizeof chars) return STATUS_BUFFER_TOO_SMALL;
        RtlCopyMemory(&chars, buffer, sizeof chars);
        port->wire.eventChar = chars.EventChar;
        port->wire.xonChar = chars.XonChar;
        port->wire.xoffChar = chars.XoffChar;
        port->wire.errorChar = chars.ErrorChar;
        port->wire.breakChar = chars.BreakChar;
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_GET_CHARS: {
        SERIAL_CHARS chars;
        RtlZeroMemory(&chars, sizeof chars);
        chars.EventChar = port->wire.eventChar;
        chars.XonChar = port->wire.xonChar;
        chars.XoffChar = port->wire.xoffChar;
        chars.ErrorChar = port->wire.errorChar;
        chars.BreakChar = port->wire.breakChar;
        return Reply(buffer, outputLength, &chars, sizeof chars, information);
    }
    case IOCTL_SERIAL_SET_DTR: line->dtr = 1; return STATUS_SUCCESS;
    case IOCTL_SERIAL_CLR_DTR: line->dtr = 0; return STATUS_SUCCESS;
    case IOCTL_SERIAL_SET_RTS: line->rts = 1; return STATUS_SUCCESS;
    case IOCTL_SERIAL_CLR_RTS: line->rts = 0; return STATUS_SUCCESS;
    case IOCTL_SERIAL_GET_DTRRTS: {
        ULONG state = (line->dtr ? SERIAL_DTR_STATE : 0u) | (line->rts ? SERIAL_RTS_STATE : 0u);
        return Reply(buffer, outputLength, &state, sizeof state, information);
    }
    case IOCTL_SERIAL_SET_TIMEOUTS: {
        SERIAL_TIMEOUTS timeouts;
        if (inputLength < sizeof timeouts) return STATUS_BUFFER_TOO_SMALL;
        if (mode == KELVSIM_MODE_FAIL_TIMEOUTS) return STATUS_INVALID_PARAMETER;
        RtlCopyMemory(&timeouts, buffer, sizeof timeouts);
        line->readIntervalTimeout = timeouts.ReadIntervalTimeout;
        line->readTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
        line->readTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
        line->writeTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
        line->writeTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
        return STATUS_SUCCESS;
    }
    case IOCTL_SERIAL_GET_TIMEOUTS: {
        SERIAL_TIMEOUTS timeouts;
        timeouts.ReadIntervalTimeout = line->readIntervalTimeout;
        timeouts.ReadTotalTimeoutMultiplier = line->readTotalTimeoutMultiplier;
        timeouts.ReadTotalTimeoutConstant = line->readTotalTimeoutConstant;
        timeouts.WriteTotalTimeoutMultiplier = line->writeTotalTimeoutMultiplier;
        timeouts.WriteTotalTimeoutConstant = line->writeTotalTimeoutConstant;
        return Reply(buffer, outputLength, &timeouts, sizeof timeouts, information);
    }
    case IOCTL_SERIAL_SET_WAIT_MASK:
        return SimSetWaitMaskLocked(port, buffer, inputLength);
    case IOCTL_SERIAL_GET_WAIT_MASK:
        return Reply(buffer, outputLength, &line->waitMask, sizeof line->waitMask, information);
    case IOCTL_SERIAL_GET_MODEMSTATUS: {
        ULONG status = 0;
        return Reply(buffer, outputLength, &status, sizeof status, information);
    }
    case IOCTL_SERIAL_GET_COMMSTATUS: {
        SERIAL_STATUS status;
        RtlZeroMemory(&status, sizeof status);
        status.AmountInInQueue = SimLineInQueueLocked(port);
        status.AmountInOutQueue = SimLineOutQueueLocked(port);
        return Reply(buffer, outputLength, &status, sizeof status, information);
    }
    case IOCTL_SERIAL_GET_PROPERTIES: {
        SERIAL_COMMPROP properties;
        RtlZeroMemory(&properties, sizeof properties);
        properties.PacketLength = (USHORT)sizeof properties;
        properties.PacketVersion = 2;
        properties.MaxBaud = SERIAL_BAUD_USER;
        return Reply(buffer, outputLength, &properties, sizeof properties, information);
    }
    case IOCTL_SERIAL_PURGE:
        return SimLinePurgeLocked(port, buffer, inputLength);
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
    case IOCTL_SERIAL_RESET_DEVICE:
    case IOCTL_SERIAL_SET_BREAK_ON:
    case IOCTL_SERIAL_SET_BREAK_OFF:
    case IOCTL_SERIAL_SET_XON:
    case IOCTL_SERIAL_SET_XOFF:
    case IOCTL_SERIAL_CLEAR_STATS:
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

void SimRecordLocked(SimPort* port, ULONG kind, ULONG processId, BOOLEAN owner, ULONG code,
                     NTSTATUS status, const UCHAR* input, ULONG inputLength, const UCHAR* output,
                     ULONG outputLength)
{
    /* A boot that ended since the last record is recorded first, in order. */
    SimModemAdvanceLocked(port, SimNowUs());
    SimAppendRecordLocked(port, kind, processId, owner, code, status, input, inputLength, output,
                          outputLength);
}

KelvsimRecord* SimAppendRecordLocked(SimPort* port, ULONG kind, ULONG processId, BOOLEAN owner,
                                     ULONG code, NTSTATUS status, const UCHAR* input,
                                     ULONG inputLength, const UCHAR* output, ULONG outputLength)
{
    /* A full ring overwrites its oldest record; readers see the gap in the
     * sequence numbers. */
    KelvsimRecord* record = &port->records[port->nextSequence % KELVSIM_RECORD_CAPACITY];
    ULONG keptInput = inputLength < KELVSIM_RECORD_BYTES ? inputLength : KELVSIM_RECORD_BYTES;
    ULONG keptOutput = outputLength < KELVSIM_RECORD_BYTES ? outputLength : KELVSIM_RECORD_BYTES;
    RtlZeroMemory(record, sizeof *record);
    record->sequence = port->nextSequence++;
    record->timeUs = SimNowUs();
    record->kind = kind;
    record->processId = processId;
    record->code = code;
    record->status = (uint32_t)status;
    record->inputLength = inputLength;
    record->outputLength = outputLength;
    if (input && keptInput) RtlCopyMemory(record->input, input, keptInput);
    if (output && keptOutput) RtlCopyMemory(record->output, output, keptOutput);
    record->pins = SimPinsLocked(port);
    record->owner = owner ? 1 : 0;
    record->modem = (uint8_t)SimModemStateLocked(port);
    return record;
}
