/* Requests and records shared by the simulated USB UART driver (kelvsim.sys)
 * and its user-mode client. Plain C with fixed-width fields, so the driver
 * (C, kernel headers) and the client (C++, Win32 headers) agree byte for
 * byte; every record's size is checked at compile time on both sides. */
#ifndef KELVRANE_SIM_PROTOCOL_H
#define KELVRANE_SIM_PROTOCOL_H

#include <stdint.h>

/* Control device: \Device\KelvraneSim, reached as \\.\KelvraneSim. */
#define KELVSIM_CONTROL_DEVICE_NAME L"\\Device\\KelvraneSim"
#define KELVSIM_CONTROL_LINK_NAME L"\\DosDevices\\KelvraneSim"
#define KELVSIM_CONTROL_PATH "\\\\.\\KelvraneSim"

/* Each simulated bridge is a USB device to the platform: its device ID is
 * USB\VID_vvvv&PID_pppp and its instance ID its serial number, so a bridge
 * with the serial number ABC123 is USB\VID_F055&PID_4B56\ABC123, as a real
 * USB serial port is named. The IDs are the simulator's own: 0xF055 is no
 * vendor ID the USB-IF assigned (it is used for tests), 0x4B56 is "KV". */
#define KELVSIM_USB_VENDOR_ID 0xF055u
#define KELVSIM_USB_PRODUCT_ID 0x4B56u
/* A bridge plugged in without a serial number of its own gets the port's
 * name after this, upper case: COM5 is KELVCOM5. */
#define KELVSIM_DEFAULT_SERIAL_PREFIX "KELV"
/* Room for a serial number and its terminating zero. */
#define KELVSIM_SERIAL_CHARS 32
/* identityFlags: the bridge has no serial number; the platform then names it
 * by an instance ID made up from where it is plugged (with '&' in it), as
 * Windows does. */
#define KELVSIM_IDENTITY_NO_SERIAL 0x1u
/* The highest hub port a bridge can be plugged into. */
#define KELVSIM_MAX_HUB_PORT 9999u

/* Room for a port name such as "COM12" plus its terminating zero. */
#define KELVSIM_NAME_CHARS 16
/* Ports that can exist at once. */
#define KELVSIM_MAX_PORTS 32
/* Records kept per port; when full, the oldest is overwritten. */
#define KELVSIM_RECORD_CAPACITY 4096
/* Bytes of a request's input and output kept in its record. */
#define KELVSIM_RECORD_BYTES 32
/* GPIO pins modelled, bit n = GPIOn. */
#define KELVSIM_GPIO_MASK 0x3Fu

/* Buffered device-type-0x22 control code with a function number. */
#define KELVSIM_CODE(function) ((0x22u << 16) | ((uint32_t)(function) << 2))

/* Register requests the vendor driver answers on an open COM port. */
#define KELVSIM_REG_READ_BLOCK KELVSIM_CODE(0x811)  /* 0x00222044 */
#define KELVSIM_REG_WRITE_BLOCK KELVSIM_CODE(0x812) /* 0x00222048 */
#define KELVSIM_REG_READ_WIDE KELVSIM_CODE(0x815)   /* 0x00222054 */
#define KELVSIM_REG_WRITE_WIDE KELVSIM_CODE(0x816)  /* 0x00222058 */
#define KELVSIM_BLOCK_REQUEST_SIZE 6
#define KELVSIM_WIDE_REQUEST_SIZE 4
#define KELVSIM_REG_REPLY_SIZE 2

/* Registers the device gives a meaning to. */
#define KELVSIM_CHIP_BLOCK 1
#define KELVSIM_CHIP_REG 16
#define KELVSIM_GPIO_BLOCK 0
#define KELVSIM_GPIO_DIRECTION_REG 27 /* bit n = 1: GPIOn is an output */
#define KELVSIM_GPIO_SET_REG 29       /* writing sets those latch bits */
#define KELVSIM_GPIO_CLEAR_REG 30     /* writing clears those latch bits */
#define KELVSIM_GPIO_LEVEL_REG 31     /* reads the pin levels */

/* Requests on the control device. */
#define KELVSIM_CTL_ADD_PORT KELVSIM_CODE(0xA00)      /* in: KelvsimPortConfig */
#define KELVSIM_CTL_SET_PORT KELVSIM_CODE(0xA01)      /* in: KelvsimPortConfig */
#define KELVSIM_CTL_GET_PORT KELVSIM_CODE(0xA02)      /* in: KelvsimPortName; out: KelvsimPortConfig */
#define KELVSIM_CTL_REMOVE_PORT KELVSIM_CODE(0xA03)   /* in: KelvsimPortName */
#define KELVSIM_CTL_LIST_PORTS KELVSIM_CODE(0xA04)    /* out: KelvsimPortList */
#define KELVSIM_CTL_READ_RECORDS KELVSIM_CODE(0xA05)  /* in: KelvsimRecordQuery; out: KelvsimRecordPage */
#define KELVSIM_CTL_CLEAR_RECORDS KELVSIM_CODE(0xA06) /* in: KelvsimPortName */
#define KELVSIM_CTL_GET_LINE KELVSIM_CODE(0xA07)      /* in: KelvsimPortName; out: KelvsimLineState */
#define KELVSIM_CTL_PEEK_REG KELVSIM_CODE(0xA08)      /* in: KelvsimPeek; out: uint16_t */
#define KELVSIM_CTL_MODEM_SAY KELVSIM_CODE(0xA10)     /* in: KelvsimModemSay */

/* Port behaviours (sim::Mode has the same values). */
#define KELVSIM_MODE_NORMAL 0
#define KELVSIM_MODE_REFUSE 1
#define KELVSIM_MODE_DELAY 2
#define KELVSIM_MODE_NEVER 3
#define KELVSIM_MODE_FAIL_COMMSTATE 4
#define KELVSIM_MODE_FAIL_TIMEOUTS 5
#define KELVSIM_MODE_VANISH 6
/* Each register request, by a seeded draw, is answered, refused, delayed (0
 * to delayMs) or left pending until cancelled; every fault is recorded. */
#define KELVSIM_MODE_CHAOS 7
#define KELVSIM_MODE_COUNT 8

/* Record kinds (sim::EventKind has the same values). */
#define KELVSIM_RECORD_OPEN 1
#define KELVSIM_RECORD_CLOSE 2
#define KELVSIM_RECORD_CONTROL 3
#define KELVSIM_RECORD_READ 4  /* output: the bytes the reader got */
#define KELVSIM_RECORD_WRITE 5 /* input: the bytes written to the line */
#define KELVSIM_RECORD_MODEM 6 /* output: what the modem sent; or its boot ended */
/* A fault mode chaos injected into the request of code: input holds
 * KELVSIM_FAULT_* and, for a delay, its milliseconds (4 bytes, little-endian). */
#define KELVSIM_RECORD_FAULT 7
/* The port's config was set with a chaos seed (not 0): input holds KelvsimConfigNote. */
#define KELVSIM_RECORD_CONFIG 8
/* input: bytes written that reached the modem over the line (at the line's
 * speed); timeUs: when the last of them arrived. */
#define KELVSIM_RECORD_HEARD 9

#define KELVSIM_FAULT_DELAY 1
#define KELVSIM_FAULT_REFUSE 2
#define KELVSIM_FAULT_PENDING 3

/* How the modem behind a port answers (sim::ModemMode has the same values). */
#define KELVSIM_MODEM_NORMAL 0 /* boots, then answers AT with OK */
#define KELVSIM_MODEM_DEAD 1   /* never answers anything */
#define KELVSIM_MODEM_ERROR 2  /* answers every command line with ERROR */
#define KELVSIM_MODEM_LATE 3   /* after boot ignores lateCommands lines, then as normal */
#define KELVSIM_MODEM_HANG 4   /* answers hangAfter command lines, then nothing until reset */
#define KELVSIM_MODEM_MODE_COUNT 5

/* The modem's state in every record (sim::ModemState has the same values). */
#define KELVSIM_MODEM_STATE_UP 0      /* booted and answering as its mode says */
#define KELVSIM_MODEM_STATE_HELD 1    /* GPIO 2 low: held in reset, silent */
#define KELVSIM_MODEM_STATE_BOOTING 2 /* GPIO 2 high again, not answering yet */
#define KELVSIM_MODEM_STATE_SILENT 3  /* up in mode dead: never answers */

/* Default boot time of the modem after GPIO 2 goes high again. */
#define KELVSIM_DEFAULT_BOOT_MS 2000

/* Longest text the modem is given to send of itself (a banner, a line). */
#define KELVSIM_MODEM_TEXT_BYTES 128

#pragma pack(push, 8)

typedef struct KelvsimPortName {
    char name[KELVSIM_NAME_CHARS]; /* zero-terminated, e.g. "COM5" */
} KelvsimPortName;

typedef struct KelvsimPortConfig {
    char name[KELVSIM_NAME_CHARS];
    uint32_t mode;
    uint32_t delayMs;
    uint16_t chip;
    uint16_t reserved0;
    uint32_t reserved1;
    uint32_t modemMode;    /* KELVSIM_MODEM_* */
    uint32_t bootMs;       /* boot time after GPIO 2 goes high again */
    uint32_t lateCommands; /* command lines a late modem ignores after its boot */
    uint32_t reserved2;
    /* What the modem sends reaches the port paceBytes at a time, one piece
     * every paceMs (paceBytes 0: all at once). */
    uint32_t paceBytes;
    uint32_t paceMs;
    uint32_t bannerLength;      /* bytes of banner */
    uint32_t afterAnswerLength; /* bytes of afterAnswer */
    uint8_t banner[KELVSIM_MODEM_TEXT_BYTES];      /* sent when a boot ends */
    uint8_t afterAnswer[KELVSIM_MODEM_TEXT_BYTES]; /* sent after each answer (OK or ERROR) */
    /* The bridge's USB identity, fixed when it is added (set leaves it). */
    uint16_t usbVendorId;  /* 0: KELVSIM_USB_VENDOR_ID */
    uint16_t usbProductId; /* 0: KELVSIM_USB_PRODUCT_ID */
    uint32_t identityFlags; /* KELVSIM_IDENTITY_* */
    /* Zero-terminated, printable ASCII without blanks, backslashes, commas or '&';
     * empty: KELVSIM_DEFAULT_SERIAL_PREFIX and the port's name. */
    char serialNumber[KELVSIM_SERIAL_CHARS];
    /* The hub port (socket) it is plugged into, 1 to KELVSIM_MAX_HUB_PORT;
     * 0: numbered by the simulator's slot for the port. */
    uint32_t hubPort;
    uint32_t hangAfter; /* command lines a hanging modem answers after its boot */
    /* Mode chaos: the draws start from chaosSeed (set anew by every config
     * change); each register request is refused, left pending or delayed by
     * these percentages, and answered otherwise. */
    uint32_t chaosSeed;
    uint8_t chaosRefusePercent;
    uint8_t chaosPendingPercent;
    uint8_t chaosDelayPercent;
    uint8_t chaosReserved;
} KelvsimPortConfig;

/* What a config record holds: the settings that change how requests and the
 * modem are answered. */
typedef struct KelvsimConfigNote {
    uint32_t mode;
    uint32_t delayMs;
    uint32_t modemMode;
    uint32_t bootMs;
    uint32_t paceBytes;
    uint32_t paceMs;
    uint32_t chaosSeed;
    uint8_t chaosRefusePercent;
    uint8_t chaosPendingPercent;
    uint8_t chaosDelayPercent;
    uint8_t reserved;
} KelvsimConfigNote;

/* Text the modem sends now, unasked (refused while it is held in reset). */
typedef struct KelvsimModemSay {
    char name[KELVSIM_NAME_CHARS];
    uint32_t length;
    uint32_t reserved;
    uint8_t text[KELVSIM_MODEM_TEXT_BYTES];
} KelvsimModemSay;

typedef struct KelvsimPortList {
    uint32_t count;
    uint32_t reserved;
    char names[KELVSIM_MAX_PORTS][KELVSIM_NAME_CHARS];
} KelvsimPortList;

typedef struct KelvsimRecord {
    uint64_t sequence;
    uint64_t timeUs;
    uint32_t kind;
    uint32_t processId;
    uint32_t code;
    uint32_t status;
    uint32_t inputLength;
    uint32_t outputLength;
    uint8_t input[KELVSIM_RECORD_BYTES];
    uint8_t output[KELVSIM_RECORD_BYTES];
    uint8_t pins;
    uint8_t owner;
    uint8_t modem; /* KELVSIM_MODEM_STATE_* after the request */
    uint8_t reserved[5];
} KelvsimRecord;

typedef struct KelvsimRecordQuery {
    char name[KELVSIM_NAME_CHARS];
    uint64_t firstSequence; /* the first record wanted */
} KelvsimRecordQuery;

/* Records per page of KELVSIM_CTL_READ_RECORDS. */
#define KELVSIM_RECORDS_PER_PAGE 64

typedef struct KelvsimRecordPage {
    uint64_t nextSequence;   /* the sequence the next record will get */
    uint64_t oldestSequence; /* the oldest record still kept */
    uint32_t count;          /* records in this page, in order */
    uint32_t reserved;
    KelvsimRecord records[KELVSIM_RECORDS_PER_PAGE];
} KelvsimRecordPage;

typedef struct KelvsimLineState {
    uint32_t open;
    uint32_t ownerProcessId;
    uint32_t baud;
    uint8_t dataBits;
    uint8_t parity;
    uint8_t stopBits;
    uint8_t dtr;
    uint8_t rts;
    uint8_t reserved[3];
    uint32_t controlHandShake;
    uint32_t flowReplace;
    int32_t xonLimit;
    int32_t xoffLimit;
    uint32_t readIntervalTimeout;
    uint32_t readTotalTimeoutMultiplier;
    uint32_t readTotalTimeoutConstant;
    uint32_t writeTotalTimeoutMultiplier;
    uint32_t writeTotalTimeoutConstant;
    uint32_t waitMask;
    uint32_t inQueue;    /* bytes received and not yet read */
    uint32_t modemState; /* KELVSIM_MODEM_STATE_* */
    uint32_t outQueue;   /* bytes written and not yet sent */
    uint32_t eventHistory; /* events of the wait mask no wait has reported yet */
} KelvsimLineState;

typedef struct KelvsimPeek {
    char name[KELVSIM_NAME_CHARS];
    uint8_t block;
    uint8_t reg;
    uint8_t reserved[6];
} KelvsimPeek;

#pragma pack(pop)

#ifdef __cplusplus
#define KELVSIM_STATIC_ASSERT static_assert
#else
#define KELVSIM_STATIC_ASSERT _Static_assert
#endif
KELVSIM_STATIC_ASSERT(sizeof(KelvsimPortConfig) == 72 + 2 * KELVSIM_MODEM_TEXT_BYTES + 16 + KELVSIM_SERIAL_CHARS, "port config layout");
KELVSIM_STATIC_ASSERT(sizeof(KelvsimConfigNote) == 32, "config note layout");
KELVSIM_STATIC_ASSERT(sizeof(KelvsimModemSay) == 24 + KELVSIM_MODEM_TEXT_BYTES, "modem say layout");
KELVSIM_STATIC_ASSERT(sizeof(KelvsimRecord) == 112, "record layout");
KELVSIM_STATIC_ASSERT(sizeof(KelvsimRecordQuery) == 24, "record query layout");
KELVSIM_STATIC_ASSERT(sizeof(KelvsimRecordPage) == 24 + 64 * 112, "record page layout");
KELVSIM_STATIC_ASSERT(sizeof(KelvsimLineState) == 76, "line state layout");
KELVSIM_STATIC_ASSERT(sizeof(KelvsimPeek) == 24, "peek layout");

#endif
